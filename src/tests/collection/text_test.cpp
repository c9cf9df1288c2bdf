// The text functions of a collection reading: comparison forms, codes,
// dossier keys, dates, page ranges, footer codes and the mark keys and
// scores that compare names of equipment.
#include "collection/text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace collection_text_test {

using namespace collection;
using nlohmann::json;

// Runs each text function over small tables of input and expected output. The first group covers
// the general forms: folding, tokens, codes, dates and page ranges. The marks group climbs from
// single characters to keys, then to scores, and ends with match_ceps(), which pairs marks with
// strips. No test keeps state, and SCOPED_TRACE names the failing input, since the checks sit in
// loops.
TEST(CollectionText, FoldGivesTheComparisonForm) {
  struct Case {
    std::string text;
    std::string folded;
  };
  // In the first case the outer spaces go, the no-break space and the space after it become one
  // space, and the en dash becomes a hyphen.
  const std::vector<Case> cases = {
      {"  Réseau\u00A0 Électrique\u2013Nord ", "RESEAU ELECTRIQUE-NORD"},
      {"Á ñ œ", "Á ñ œ"},  // only the French accents and ASCII letters change
      {"Çà\u2014ôü", "CA-OU"},
      {"a\t\n\r b", "A B"},
      {"\u0421\u0415\u0420 \u0432", "CEP B"},  // Cyrillic look-alikes become Latin
      {"\u2028\u3000", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fold(c.text), c.folded);
  }
}

TEST(CollectionText, TokensCutAtEveryOtherCharacterAndTrimHyphens) {
  // Copies the views into strings so that the results compare directly with lists of literals.
  const auto pieces = [](std::string_view text) {
    std::vector<std::string> out;
    for (const std::string_view t : tokens(text)) out.emplace_back(t);
    return out;
  };
  EXPECT_EQ(pieces("-PEP3- | CEP12, PIP1-L2"), (std::vector<std::string>{"PEP3", "CEP12", "PIP1-L2"}));
  // The accented letter separates like a space, since only ASCII characters belong to a token.
  // Hyphens inside a token stay, those at its ends go.
  EXPECT_EQ(pieces("E12-3 é--x--"), (std::vector<std::string>{"E12-3", "x"}));
  EXPECT_TRUE(pieces(" - ; ").empty());
}

TEST(CollectionText, DocumentCodeForm) {
  // A capital E, two or three digits, then optionally a hyphen with one or two digits. The refused
  // list goes one step past each of these bounds.
  for (const char* ok : {"E12", "E123", "E12-3", "E12-34"}) EXPECT_TRUE(has_code_form(ok)) << ok;
  for (const char* bad : {"E1", "E1234", "E12-", "E12-345", "E12-3-4", "EA12", "e12", ""}) {
    EXPECT_FALSE(has_code_form(bad)) << bad;
  }
}

TEST(CollectionText, CodeOfReadsNumbersAndDocumentCodes) {
  struct Case {
    std::string text;
    bool numeric;
    std::string code;
  };
  // With the flag set, the number loses its leading zeros, and one above 4294967295 gives an empty
  // code instead of wrapping round. Without it, a document code is found anywhere in the text, the
  // last one wins if there are several, and the result is in capitals.
  const std::vector<Case> cases = {
      {"007", true, "7"},
      {"N° 12 bis", true, "12"},
      {"sans chiffre", true, ""},
      {"99999999999", true, ""},
      {"4294967295", true, "4294967295"},
      {"", true, ""},
      {"Schéma e12-3 révisé", false, "E12-3"},
      {"E12 et E15", false, "E15"},
      {"PLAN DE VOIE - PV12", false, "PV12"},
      {"PLAN DE VOIE - PV 12", false, "12"},
      {"PLAN - PV12X", false, "PV12X"},     // a tail of 5 bytes is too long
      {"A - b.c", false, "C"},              // a tail with a dot falls back to the last token
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(code_of(c.text, c.numeric), c.code);
  }
}

TEST(CollectionText, DossierKeysDatesAndRanges) {
  // Only letters and digits remain, in capitals; the degree sign, spaces and hyphen disappear.
  EXPECT_EQ(dossier_key("n° 2019-045 b"), "N2019045B");  // the n is a letter too
  EXPECT_EQ(dossier_key("—"), "");

  struct DateCase {
    json value;
    std::string date;
  };
  // A date must have the exact form and exist in the calendar: 29 February passes in 2024, 30
  // February does not. Values that are not strings, such as a number or null, give an empty text
  // and do not throw.
  const std::vector<DateCase> dates = {
      {" 2023-04-05 ", "2023-04-05"}, {"2023-02-30", ""}, {"05/04/2023", ""}, {20230405, ""},
      {"2024-02-29", "2024-02-29"},   {"2023-04-05x", ""}, {"2023-13-01", ""}, {nullptr, ""},
  };
  for (const DateCase& c : dates) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(iso(c.value), c.date);
  }

  struct RangeCase {
    std::vector<std::uint32_t> pages;
    std::string text;
  };
  // Two neighbouring pages already form a range. The last case ends at the largest 32-bit number,
  // where computing the following page would wrap to 0.
  for (const RangeCase& c : std::vector<RangeCase>{{{1, 2, 3, 5, 7, 8}, "1-3, 5, 7-8"},
                                                   {{}, ""},
                                                   {{9}, "9"},
                                                   {{4, 5}, "4-5"},
                                                   {{4294967294, 4294967295}, "4294967294-4294967295"}}) {
    EXPECT_EQ(ranges(c.pages), c.text);
  }
}

TEST(CollectionText, FooterCodesNeedFiveDigitsAndBord) {
  struct Case {
    std::string token;
    std::optional<std::string> code;
  };
  // Leading zeros are dropped, but at least two digits stay: 00005 gives E05 and 00123 gives E123.
  // Whatever follows BORD is ignored.
  const std::vector<Case> cases = {
      {"E00005-BORD", "E05"},  {"E00042-BORDEREAU", "E42"}, {"E00123-BORD", "E123"},
      {"E12345-BORD", "E12345"}, {"E00007-BORD12", "E07"},  {"E00005-BOR", std::nullopt},
      {"E0005-BORD", std::nullopt}, {"E0000A-BORD", std::nullopt}, {"F00005-BORD", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(footer_code(c.token), c.code);
  }
}

TEST(CollectionMarks, LatinConfusableAndKeys) {
  // Lower-case Cyrillic look-alikes come out as Latin capitals, the Latin x keeps its case, and a
  // Cyrillic letter without a look-alike stays.
  EXPECT_EQ(latin("\u0430\u0432\u0441x\u0416"), "ABCx\u0416");
  EXPECT_EQ(confusable("Sol ILOQSZ"), "5ol 110052");

  struct Case {
    std::string text;
    bool drop_long;
    std::string key;
  };
  // The BSP prefix is removed and numbers lose their leading zeros, though 000 keeps one. With
  // drop_long, a run of three digits vanishes altogether: "bsp cv 003" gives CV instead of CV3,
  // while the two digits of "07" still give 7.
  const std::vector<Case> cases = {
      {"", false, ""},          {"BSP", false, ""},       {"BS", false, "BS"},
      {"Q000", false, "Q0"},    {"Q000", true, "Q"},      {"007", false, "7"},
      {"07", true, "7"},        {"bsp cv 003", false, "CV3"}, {"bsp cv 003", true, "CV"},
      {"Q 12", true, "Q12"},    {"\u0421V12", false, "CV12"}, {"é-BSP1", false, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(repere_key(c.text, c.drop_long), c.key);
  }
  EXPECT_EQ(place_key("biv-1 "), "BIV1");
  // A T on either side of the C is dropped, so both spellings share one key.
  EXPECT_EQ(schema_name_key("Ct12"), "C12");
  EXPECT_EQ(schema_name_key("TC12"), "C12");
}

TEST(CollectionMarks, SimilarityAndResemblance) {
  struct Case {
    std::string a;
    std::string b;
    float similarity;
  };
  // The score is relative to the longer text: AB against ABCD gives 2 / 4 = 0.5, and one differing
  // character in four gives 0.75.
  for (const Case& c : std::vector<Case>{{"ABC", "", 0.0F}, {"ABCD", "ABXD", 0.75F}, {"AB", "ABCD", 0.5F},
                                         {"é", "é", 1.0F}, {"CV12", "CT12", 0.75F}}) {
    SCOPED_TRACE(c.a + "/" + c.b);
    EXPECT_FLOAT_EQ(similarity(c.a, c.b), c.similarity);
  }
  // Short keys: the raw similarity of the confusable texts alone.
  EXPECT_FLOAT_EQ(resemblance("CV12", "CVI2"), 1.0F);
  // Long keys: spaces and zeros no longer count.
  EXPECT_FLOAT_EQ(resemblance("CARRE 00123 AB", "CARRE123AB"), 1.0F);
  // The plain score stays below 1 for the same pair, so the full score above can only come from
  // ignoring spaces and zeros.
  EXPECT_LT(similarity("CARRE 00123 AB", "CARRE123AB"), 1.0F);
}

TEST(CollectionMarks, MatchCepsGivesEachStripToOneMark) {
  const auto strip = [](std::string repere) { return Cep{.repere = std::move(repere), .numero = 1}; };
  const std::vector<Cep> ceps = {strip("BSP12"), strip("CV 12"), strip("BSP 012")};
  // BSP 0012, BSP12 and BSP 012 all reduce to the key 12, while CV 12 gives CV12. The first mark
  // takes strip 0, the second the next free one, strip 2, and the third finds none left.
  EXPECT_EQ(match_ceps({"BSP 0012", "BSP12", "BSP12"}, ceps),
            (std::vector<std::optional<std::size_t>>{0, 2, std::nullopt}));

  // Second pass: a single free strip with the same short key.
  EXPECT_EQ(match_ceps({"C12A"}, {strip("C12A 345")}), (std::vector<std::optional<std::size_t>>{0}));
  // Both strips shorten to C12A, so the choice would be arbitrary and the mark stays without a
  // strip.
  EXPECT_EQ(match_ceps({"C12A"}, {strip("C12A 345"), strip("C12A 678")}),
            (std::vector<std::optional<std::size_t>>{std::nullopt}));
  // A mark with a run of three digits never takes part in the second pass.
  EXPECT_EQ(match_ceps({"BSP 101"}, {strip("101 X")}), (std::vector<std::optional<std::size_t>>{std::nullopt}));
  // An empty key matches nothing, not even a strip without mark.
  EXPECT_EQ(match_ceps({"BSP"}, {strip("")}), (std::vector<std::optional<std::size_t>>{std::nullopt}));
}

}  // namespace collection_text_test
