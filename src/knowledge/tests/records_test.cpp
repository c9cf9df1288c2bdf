// Archived business records: flattening into passages, record proofs and
// the parsing of search texts.
#include "knowledge/records.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <variant>
#include <vector>

namespace records_test {

using knowledge::Error;
using knowledge::records::Inputs;
using knowledge::records::Passage;
using Passages = std::vector<Passage>;
using Texts = std::vector<std::string>;

// Feeds titles, inputs and results through the library's flattening, turns the resulting passages
// into proofs, and parses search texts, comparing each answer with an exact expected value. The
// proof tests take most of their passages from the same flattening helper, so a change in locator
// or text format shows up in both groups. Refusals are compared by their French text, so rewording
// an error in the library breaks these tests. The bounds are probed on both sides of their edge
// where the table has a pair of cases.
const std::string budget = "Budget dépassé";
const std::string bad_field = "champ archivé invalide";

// The passages, or the error's text.
std::variant<Passages, std::string> flatten(std::string_view title, const Inputs& inputs,
                                            const nlohmann::json& result = nullptr) {
  // Success and refusal share one variant, so a single equality check covers both, and a refusal
  // where passages were expected prints its text instead of failing on an empty result.
  auto passages = knowledge::records::fields(title, inputs, result);
  if (!passages) return std::string(passages.error().text());
  return *passages;
}

// The names m0, m1, m2 and so on are distinct, so the object holds exactly the number of members
// asked for. The entry-count cases depend on that.
nlohmann::json object_of(std::size_t members, const std::string& value = "v") {
  nlohmann::json object = nlohmann::json::object();
  for (std::size_t i = 0; i < members; ++i) object["m" + std::to_string(i)] = value;
  return object;
}

// The title comes first, then the inputs, then the result. Input b is given before a and still
// comes out after it.
TEST(RecordFields, FlattensTitleInputsAndResultInByteOrder) {
  const auto passages = flatten("Version figée ITE", {{"b", "2"}, {"a", "1"}}, common::parse_json(R"({"r":1.5})"));
  EXPECT_EQ(passages, (std::variant<Passages, std::string>(Passages{
                          {"/title#part=0", "Version figée ITE"},
                          {"/inputs/a#part=0", "a : 1"},
                          {"/inputs/b#part=0", "b : 2"},
                          {"/result/r#part=0", "r : 1.5"},
                      })));
}

TEST(RecordFields, WritesResultValuesAsCompactJsonAndEscapesPointers) {
  // Each value checks one writing rule: a string keeps its quotes, a nested object is written
  // compactly with its keys sorted, 1e16 becomes 1e+16, and -0.0 keeps its sign.
  const nlohmann::json result = common::parse_json(
      R"({"s":"OK","o":{"z":1,"a":[true,null,"é\n"]},"big":1e16,"neg":-0.0,"a/b~c":2,"é":3,"Z":4})");
  const auto passages = flatten("", {{"a/b~c", "x"}, {"blank", " \u00a0\t"}, {"empty", ""}}, result);
  // In a locator "~" becomes "~0" and "/" becomes "~1", so a/b~c gives a~1b~0c, while the passage
  // text keeps the raw name. Z comes before a because the order is by byte, and é comes last
  // because its first byte is above ASCII.
  EXPECT_EQ(passages, (std::variant<Passages, std::string>(Passages{
                          {"/inputs/a~1b~0c#part=0", "a/b~c : x"},
                          {"/result/Z#part=0", "Z : 4"},
                          {"/result/a~1b~0c#part=0", "a/b~c : 2"},
                          {"/result/big#part=0", "big : 1e+16"},
                          {"/result/neg#part=0", "neg : -0.0"},
                          {"/result/o#part=0", R"(o : {"a":[true,null,"é\n"],"z":1})"},
                          {"/result/s#part=0", R"(s : "OK")"},
                          {"/result/\u00e9#part=0", "é : 3"},
                      })))
      << "empty title and blank inputs give no passage; accented names sort last";

  // A result that is not an object is no error: it adds no passage and the title stands alone.
  for (const char* not_an_object : {"null", "[1,2]", "\"text\"", "12"})
    EXPECT_EQ(flatten("T", {}, common::parse_json(not_an_object)),
              (std::variant<Passages, std::string>(Passages{{"/title#part=0", "T"}})))
        << not_an_object;
}

TEST(RecordFields, CutsTextsIntoPiecesOfAThousandCharacters) {
  // Each é is two bytes, so a cut counted in bytes would fall after about 500 of them and the
  // expected pieces would not match.
  const auto accented = [](std::size_t characters) {
    std::string text;
    for (std::size_t i = 0; i < characters; ++i) text += "é";
    return text;
  };
  // "t : " and 2496 two-byte characters: 2500 characters in all.
  const auto passages = std::get<Passages>(flatten("", {{"t", accented(2496)}}));
  // The "t : " prefix counts towards the first piece: 4 + 996 = 1000 characters, then 1000, then
  // the last 500. The part number starts at 0 and the name is not repeated in later pieces.
  EXPECT_EQ(passages, (Passages{{"/inputs/t#part=0", "t : " + accented(996)},
                                {"/inputs/t#part=1", accented(1000)},
                                {"/inputs/t#part=2", accented(500)}}));

  // A text of exactly 1000 characters gives one piece, with no empty piece after it; one character
  // more opens a second.
  EXPECT_EQ(std::get<Passages>(flatten(std::string(1000, 'a'), {})).size(), 1u);
  EXPECT_EQ(std::get<Passages>(flatten(std::string(1001, 'a'), {})).size(), 2u);
}

TEST(RecordFields, RefusesInputsAndBoundsInTheirOrder) {
  Inputs many;
  // The empty name would be refused on its own with the bad-field text. Expecting the budget text
  // instead proves that the inputs are counted before their names are checked.
  for (int i = 0; i < 2049; ++i) many.emplace(i == 0 ? "" : "n" + std::to_string(i), "v");  // an empty name too

  // The bound applies to the escaped name. Counted without its leading slash, the locator is
  // "result/" (7 bytes) plus 293, which makes 300; one more x makes 301.
  const std::string escaped_293(293 - 2, 'x');  // "/" escapes to "~1": 291 + 2 bytes
  const nlohmann::json pointer_300 = {{"/" + escaped_293, 1}};
  const nlohmann::json pointer_301 = {{"/" + escaped_293 + "x", 1}};

  // The entry zz holds 99,007 characters with its name and quotes, hence 100 pieces and 4100
  // passages in all. Entries (4001), the length of each text and the total size stay within their
  // own bounds, so only the passage count can refuse this.
  nlohmann::json many_passages = object_of(4000);  // 4000 one-piece entries
  many_passages["zz"] = std::string(99'000, 'a');     // and 100 pieces more

  nlohmann::json heavy = nlohmann::json::object();
  // Eleven texts of just over 99,000 bytes pass 1,089,000 bytes in all, above 1,048,576, while
  // each one stays under the 100,000 allowed to a single entry.
  for (int i = 0; i < 11; ++i) heavy["m" + std::to_string(i)] = std::string(99'000, 'a');

  // The title counts as an entry: "t" with 4095 members makes 4096, and with 4096 members makes
  // 4097. For the entry text, 6 bytes go to the name, separator and quotes, so 99,994 letters
  // reach exactly 100,000. Some cases break two rules at once and fix which refusal wins.
  const struct {
    const char* name;
    std::string title;
    Inputs inputs;
    nlohmann::json result;
    std::string expected;  // the error, or "ok"
  } cases[] = {
      {"2049 inputs, before any name is looked at", "", many, nullptr, budget},
      {"a title of 4001 bytes", std::string(4001, 't'), {}, nullptr, budget},
      {"a title of 4000 bytes", std::string(4000, 't'), {}, nullptr, "ok"},
      {"an empty name", "", {{"", "v"}}, nullptr, bad_field},
      {"a name of 129 bytes, even with a blank value", "", {{std::string(129, 'n'), " "}}, nullptr, bad_field},
      {"a name of 128 bytes", "", {{std::string(128, 'n'), "v"}}, nullptr, "ok"},
      {"a value of 16001 bytes", "", {{"n", std::string(16001, 'v')}}, nullptr, bad_field},
      {"a value of 16000 bytes", "", {{"n", std::string(16000, 'v')}}, nullptr, "ok"},
      {"a bad input before too many entries", "", {{"", "v"}}, object_of(4096), bad_field},
      {"4096 entries", "t", {}, object_of(4095), "ok"},
      {"4097 entries", "t", {}, object_of(4096), budget},
      {"an entry locator of 300 bytes", "", {}, pointer_300, "ok"},
      {"an entry locator of 301 bytes", "", {}, pointer_301, budget},
      {"an entry text of 100001 bytes", "", {}, {{"r", std::string(100'001 - 6, 'a')}}, budget},  // r : "…"
      {"an entry text of 100000 bytes", "", {}, {{"r", std::string(100'000 - 6, 'a')}}, "ok"},
      {"more than 1048576 bytes of text in all", "", {}, heavy, budget},
      {"4100 passages", "", {}, many_passages, budget},
  };
  for (const auto& c : cases) {
    const auto passages = flatten(c.title, c.inputs, c.result);
    EXPECT_EQ(std::holds_alternative<Passages>(passages) ? "ok" : std::get<std::string>(passages), c.expected)
        << c.name;
  }
}

// These fixed values enter both the hashed identifier and the expected JSON of the next test, so
// changing one here means changing it there too.
knowledge::records::Source project_source() {
  return {"version-7", std::string(64, 'c'), "ite-record-fields-1", knowledge::Scope::of_project("org", "proj"), 3,
          1'700'000'000};
}

TEST(RecordProofs, OneValidatedRecordProofPerPassage) {
  const auto passages = std::get<Passages>(flatten("Version figée ITE", {{"longueur", "12 m"}}));
  const auto proofs = project_source().proofs(passages);
  ASSERT_TRUE(proofs) << proofs.error().text();
  ASSERT_EQ(proofs->size(), 2u);

  // The identifier is rebuilt by hand: extraction revision, organization, project, version, source
  // hash, full locator with its part, then text, joined by colons. Any change to this order or to
  // the separator would give every archived passage a new identifier.
  const std::string id = common::sha256_hex("ite-record-fields-1:org:proj:version-7:" + std::string(64, 'c') +
                                            ":/inputs/longueur#part=0:longueur : 12 m");
  ASSERT_TRUE(proofs->contains(id));
  const knowledge::Proof& proof = proofs->at(id);
  // The version identifier serves as file, edition and record version at once. A record has no
  // place on a page, so the page and bounds are zero. The locator is split: the field loses
  // "#part=0" and the part becomes a number.
  EXPECT_EQ(common::to_text(proof),
            R"({"id":")" + id + R"(","scope":{"kind":"project","organization":"org","project":"proj"},)"
            R"("fileId":"version-7","sourceSha":")" + std::string(64, 'c') +
            R"(","documentRevision":3,"editionId":"version-7","editionRevision":1,)"
            R"("extractionRevision":"ite-record-fields-1","page":0,"bounds":[0.0,0.0,0.0,0.0],)"
            R"("text":"longueur : 12 m","method":"record",)"
            R"("record":{"versionId":"version-7","field":"/inputs/longueur","part":0,"archivedAt":1700000000}})");
  for (const auto& [key, each] : *proofs) {
    EXPECT_EQ(key, each.id);
    EXPECT_TRUE(each.validate());
  }
}

TEST(RecordProofs, RefusesTheWholeCallAtTheFirstBadPassage) {
  const std::string invalid_proof = "preuve invalide";
  const std::string escaped_293(291, 'x');
  // Flattening accepts this locator because it leaves out the leading slash when measuring. The
  // proof stores the field with the slash, 301 bytes, and its validation refuses it.
  const auto at_300 = std::get<Passages>(flatten("", {}, {{"/" + escaped_293, 1}}));

  using Change = void (*)(knowledge::records::Source&);
  const Change library = [](knowledge::records::Source& s) { s.scope = knowledge::Scope::library(); };
  const Change revision_0 = [](knowledge::records::Source& s) { s.document_revision = 0; };
  const Change none = [](knowledge::records::Source&) {};

  // The part is read strictly: 4294967296 is one past the largest 32-bit value, and a single plus
  // is accepted where two are not. With two "#part=" the last one splits, which leaves a "#"
  // inside the field and makes the proof invalid. Flattening does not escape "#", so an input
  // named a#b ends the same way.
  const struct {
    const char* name;
    Passages passages;
    Change change;
    std::string expected;  // the error, or the part read
  } cases[] = {
      {"the library scope", {{"/title#part=0", "t"}}, library, "source métier hors chantier"},
      {"no #part=", {{"/title", "t"}}, none, "localisation de champ invalide"},
      {"nothing after #part=", {{"/title#part=", "t"}}, none, "fragment de champ invalide"},
      {"a negative part", {{"/title#part=-1", "t"}}, none, "fragment de champ invalide"},
      {"a part past 32 bits", {{"/title#part=4294967296", "t"}}, none, "fragment de champ invalide"},
      {"two signs", {{"/title#part=++3", "t"}}, none, "fragment de champ invalide"},
      {"a space after the digits", {{"/title#part=3 ", "t"}}, none, "fragment de champ invalide"},
      {"a leading plus", {{"/title#part=+3", "t"}}, none, "part 3"},
      {"split at the last #part=", {{"/inputs/x#part=1#part=2", "t"}}, none, invalid_proof},
      {"a field holding #", std::get<Passages>(flatten("", {{"a#b", "v"}})), none, invalid_proof},
      {"a 300-byte entry locator, a 301-byte field", at_300, none, invalid_proof},
      {"a document revision of 0", {{"/title#part=0", "t"}}, revision_0, invalid_proof},
      {"a good passage, then a bad one", {{"/title#part=0", "t"}, {"/title", "t"}}, none,
       "localisation de champ invalide"},
      {"the same passage twice", {{"/title#part=0", "t"}, {"/title#part=0", "t"}}, none,
       "localisation de preuve dupliquée"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh source, since the change edits it in place.
    auto source = project_source();
    c.change(source);
    const auto proofs = source.proofs(c.passages);
    // The plus-sign case is the one row that succeeds, and it has a single passage, so the first
    // proof is the one to read.
    const std::string answer = proofs ? "part " + std::to_string(proofs->begin()->second.record->part)
                                      : std::string(proofs.error().text());
    EXPECT_EQ(answer, c.expected) << c.name;
  }
}

TEST(RecordQuery, ParsesTermsAndCodeLikeIdentifiers) {
  const std::string thirteen = "a b c d e f g h i j k l m";
  // Terms come out in lower case, sorted and without duplicates. An identifier keeps its signs:
  // PK12+300 gives two terms but one identifier, and the minus sign U+2212 is turned into "-".
  // Length is measured before trimming: two spaces and 198 letters make 200 and pass, while 199
  // letters between two spaces make 201 and fail. Twelve terms pass; thirteen, or none from a text
  // that is not blank, exceed the budget.
  const struct {
    std::string text;
    Texts terms;
    Texts identifiers;
    std::string error;
  } cases[] = {
      {"signal C12 voie 1", {"1", "c12", "signal", "voie"}, {"1", "c12"}, ""},
      {"PK12+300", {"300", "pk12"}, {"pk12+300"}, ""},
      {"zone CV\u2212 nord", {"cv", "nord", "zone"}, {"cv-"}, ""},
      {"Aiguille aiguille ÉTÉ", {"aiguille", "été"}, {}, ""},
      {thirteen.substr(2), {"b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m"}, {}, ""},
      {"  " + std::string(198, 'a'), {std::string(198, 'a')}, {}, ""},
      {thirteen, {}, {}, budget},
      {"???", {}, {}, budget},
      {" " + std::string(199, 'a') + " ", {}, {}, "recherche invalide"},
      {" \u00a0\t", {}, {}, "recherche invalide"},
      {"", {}, {}, "recherche invalide"},
  };
  for (const auto& c : cases) {
    const auto query = knowledge::records::query(c.text);
    if (!c.error.empty()) {
      // An accepted query yields the word "accepted", which matches no expected error, so a
      // missing refusal fails with a readable message.
      EXPECT_EQ(query ? "accepted" : std::string(query.error().text()), c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(query) << c.text;
    EXPECT_EQ(query->terms, c.terms) << c.text;
    EXPECT_EQ(query->identifiers, c.identifiers) << c.text;
  }
}

}  // namespace records_test
