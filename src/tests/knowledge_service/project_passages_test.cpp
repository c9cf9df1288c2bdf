// The passages of an archived ITE document (texts, order, numbers, field
// limits) and the full-text expression of a project knowledge query.
#include "knowledge_service/project_passages.hpp"

#include "tests/domain/app_error_print.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace project_passages_test {

using knowledge_service::project::Block;
using knowledge_service::project::blocks;

// Every refusal of document data in these tests expects this one text, whatever the cause, and so
// does a query made only of punctuation. The kind name comes first because refusal_of joins kind
// and message.
constexpr const char* unusable = "Validation: Archive de chantier incohérente ou trop volumineuse";
constexpr const char* too_long = "Validation: Recherche limitée à 200 octets";

// A sheet with no inputs and no measurements, so that a test adds just the fields it is about and
// the rest stays within the limits.
documents::IteDocumentData sheet() {
  documents::IteDocumentData data;
  data.project_id = "p1";
  data.revision = 3;
  data.document_number = "ITE-2026-0042";
  data.created_at = "2026-12-01T08:00:00Z";
  return data;
}

// An empty result means the action went through. Only AppError is turned into text; another
// exception type leaves the function and fails the test.
template <class Action>
std::string refusal_of(Action&& action) {
  try {
    action();
  } catch (const domain::AppError& error) {
    return std::string(domain::kind_name(error.kind())) + ": " + error.message();
  }
  return "";
}

TEST(ProjectPassages, DocumentThenNonBlankInputsThenMeasurementsEachInKeyOrder) {
  documents::IteDocumentData data = sheet();
  // Given out of key order on purpose. "blanc" and "vide" yield no passage, but "espace" has a
  // visible word and keeps its outer spaces, hence the double space after its colon in the
  // expected text.
  data.inputs = {{"zone", "Relais R12"}, {"k", "0"}, {"blanc", "   "}, {"vide", ""}, {"espace", " gardé "}};
  data.measurements = {{"U", {12.5, 11, 14, "V", "conforme"}}, {"I", {3.0, 0.25, -0.5, "V", "hors tolérance"}}};
  const std::vector<Block> expected = {
      {"documentNumber", "Fiche de maintenance ITE-2026-0042 — révision 3 — date d’archive 2026-12-01T08:00:00Z"},
      {"inputs/espace", "espace :  gardé "},
      {"inputs/k", "k : 0"},
      {"inputs/zone", "zone : Relais R12"},
      {"measurements/I", "Mesure I : 3 V ; minimum 0.25 ; maximum -0.5 ; état archivé hors tolérance"},
      {"measurements/U", "Mesure U : 12.5 V ; minimum 11 ; maximum 14 ; état archivé conforme"},
  };
  EXPECT_EQ(blocks(data), expected);
}

TEST(ProjectPassages, NumbersAreTheShortestExactDecimalsWithoutExponent) {
  // 1e21 and 1.5e-7 would normally print with an exponent and must be spelled out.
  // 230.00000000000003 is the next double above 230, so fewer digits would read back as another
  // number. Negative zero keeps its sign.
  const struct {
    double value;
    const char* written;
  } cases[] = {
      {3.0, "3"}, {0.25, "0.25"}, {0.1, "0.1"}, {1e21, "1000000000000000000000"}, {1.5e-7, "0.00000015"},
      {-0.0, "-0"}, {230.00000000000003, "230.00000000000003"},
  };
  for (const auto& c : cases) {
    documents::IteDocumentData data = sheet();
    data.measurements = {{"m", {c.value, 0, 0, "V", "s"}}};
    // The measurement is the last block because measurements follow the document line and the
    // inputs, so back() picks it without counting.
    EXPECT_EQ(blocks(data).back().text, "Mesure m : " + std::string(c.written) + " V ; minimum 0 ; maximum 0 ; état "
                                                                                  "archivé s")
        << c.written;
  }
}

// At namespace scope, so the lambdas in the table can use it without a capture; one with a capture
// would not convert to the function pointer the table holds.
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(ProjectPassages, FieldLimitsAndNonFiniteNumbersRefuseTheWholeDocument) {
  // Limits come in pairs, the last accepted size and the first refused: 500 and 501 entries, 100
  // and 101 key bytes, 4000 and 4001 value bytes. The blank cases show that count and length are
  // checked on the inputs as given: 501 empty values are refused although none of them would
  // become a passage.
  const struct {
    const char* name;
    void (*change)(documents::IteDocumentData&);
    bool refused;
  } cases[] = {
      {"500 inputs", [](auto& d) { for (int i = 0; i < 500; ++i) d.inputs["k" + std::to_string(i)] = "v"; }, false},
      {"501 inputs", [](auto& d) { for (int i = 0; i < 501; ++i) d.inputs["k" + std::to_string(i)] = "v"; }, true},
      {"501 blank inputs", [](auto& d) { for (int i = 0; i < 501; ++i) d.inputs["k" + std::to_string(i)] = ""; },
       true},
      {"500 measurements",
       [](auto& d) { for (int i = 0; i < 500; ++i) d.measurements["m" + std::to_string(i)] = {1, 0, 2, "V", "ok"}; },
       false},
      {"501 measurements",
       [](auto& d) { for (int i = 0; i < 501; ++i) d.measurements["m" + std::to_string(i)] = {1, 0, 2, "V", "ok"}; },
       true},
      {"key of 100 bytes", [](auto& d) { d.inputs[std::string(100, 'k')] = "v"; }, false},
      {"key of 101 bytes", [](auto& d) { d.inputs[std::string(101, 'k')] = "v"; }, true},
      {"value of 4000 bytes", [](auto& d) { d.inputs["k"] = std::string(4000, 'v'); }, false},
      {"value of 4001 bytes", [](auto& d) { d.inputs["k"] = std::string(4001, 'v'); }, true},
      {"blank value of 4001 bytes", [](auto& d) { d.inputs["k"] = std::string(4001, ' '); }, true},
      {"value not a number", [](auto& d) { d.measurements["m"] = {std::nan(""), 0, 1, "V", "ok"}; }, true},
      {"infinite minimum", [](auto& d) { d.measurements["m"] = {1, -infinity, 1, "V", "ok"}; }, true},
      {"infinite maximum", [](auto& d) { d.measurements["m"] = {1, 0, infinity, "V", "ok"}; }, true},
  };
  for (const auto& c : cases) {
    documents::IteDocumentData data = sheet();
    c.change(data);
    // An accepted case expects the empty string refusal_of returns when nothing is thrown. The
    // blocks themselves are dropped, since only acceptance matters here.
    EXPECT_EQ(refusal_of([&] { blocks(data); }), c.refused ? unusable : "") << c.name;
  }
}

TEST(ProjectPassages, StoredDataThatIsTooLargeOrDoesNotReadIsUnusable) {
  const std::string readable = documents::json(sheet());
  // Spaces go in before the closing brace, so the text stays valid JSON for the same sheet. The
  // sizes add up as (size - 1) + (1048576 - size) + 1 = 1048576 bytes.
  const std::string padded = readable.substr(0, readable.size() - 1) + std::string(1'048'576 - readable.size(), ' ') + "}";
  ASSERT_EQ(padded.size(), 1'048'576u);
  EXPECT_EQ(knowledge_service::project::document_data(padded), sheet()) << "the limit itself is read";
  // One space more is still valid JSON, so size alone refuses the first text. The others are a
  // cut-off object, an array instead of an object, and a well-formed object that ends before its
  // revision.
  for (const std::string& text : {padded + " ", std::string("{\"projectId\":"), std::string("[]"),
                                  readable.substr(0, readable.find(",\"revision\"")) + "}"})
    EXPECT_EQ(refusal_of([&] { knowledge_service::project::document_data(text); }), unusable) << text.substr(0, 60);
}

TEST(ProjectKnowledgeQuery, TermsAndTheirExpression) {
  // Terms come out lowercased, without duplicates, in byte order ("état" after "k7") and at most
  // twelve. The letters a to o give a to l in either direction, so the sort comes before the cut.
  // A term with a digit is also required by an AND, while words alone are joined by OR: "signal 2"
  // must match "2", but "signal voie" may match either word.
  const struct {
    std::string query;
    std::vector<std::string> terms;
    std::string expression;
  } cases[] = {
      {"Relais R12 poste", {"poste", "r12", "relais"}, R"(("poste" OR "r12" OR "relais") AND "r12")"},
      {"signal voie", {"signal", "voie"}, R"("signal" OR "voie")"},
      {"signal 2", {"2", "signal"}, R"(("2" OR "signal") AND "2")"},
      {"C12 et K7 : état", {"c12", "et", "k7", "état"}, R"(("c12" OR "et" OR "k7" OR "état") AND "c12" AND "k7")"},
      {"Relais \"R12\" -- relais", {"r12", "relais"}, R"(("r12" OR "relais") AND "r12")"},
      {"a b c d e f g h i j k l m n o", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"},
       R"("a" OR "b" OR "c" OR "d" OR "e" OR "f" OR "g" OR "h" OR "i" OR "j" OR "k" OR "l")"},
      {"o n m l k j i h g f e d c b a", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"},
       R"("a" OR "b" OR "c" OR "d" OR "e" OR "f" OR "g" OR "h" OR "i" OR "j" OR "k" OR "l")"},
      {std::string(200, 'x'), {std::string(200, 'x')}, "\"" + std::string(200, 'x') + "\""},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> terms = knowledge_service::project::terms(c.query);
    EXPECT_EQ(terms, c.terms) << c.query;
    // Built from the terms just returned, not from the expected ones, so the two functions are
    // checked as they are chained.
    EXPECT_EQ(knowledge_service::project::match_expression(terms), c.expression) << c.query;
  }
}

TEST(ProjectKnowledgeQuery, RefusedQueries) {
  // A query that is empty or only white space gets the length message, as one of 201 bytes does. A
  // query with visible characters but no term in it gets the other one.
  const struct {
    std::string query;
    const char* refusal;
  } cases[] = {
      {std::string(201, 'x'), too_long}, {"", too_long}, {"   ", too_long}, {"\t\n", too_long},
      {"---", unusable}, {"« » ; ?", unusable},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal_of([&] { knowledge_service::project::terms(c.query); }), c.refusal) << c.query;
}

}  // namespace project_passages_test
