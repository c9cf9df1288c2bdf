// The tokens and literal identifiers of texts, and their matching.
#include "knowledge/identifiers.hpp"
#include "knowledge/label_tokens.hpp"

#include <gtest/gtest.h>

namespace identifiers_test {

using Texts = std::vector<std::string>;

// A set iterates in byte order, so the expected lists must be sorted that way, with été after all
// the ASCII words.
Texts as_list(const std::set<std::string>& set) { return {set.begin(), set.end()}; }

TEST(KnowledgeTokens, CutAtWhatIsNeitherLetterNorNumber) {
  // Labels differ from words in their signs: poste-2 stays whole and C12- keeps its final sign.
  // U+2212 becomes a plain hyphen, and a sign standing alone is dropped. The degree sign in n°3
  // cuts, while º in nº3 is a letter and ² a number, so neither does.
  const struct {
    const char* text;
    Texts words;
    Texts labels;
  } cases[] = {
      {"Signal C12 : aiguille n°3", {"3", "aiguille", "c12", "n", "signal"}, {"3", "aiguille", "c12", "n", "signal"}},
      {"L'Été du poste-2", {"2", "du", "l", "poste", "été"}, {"du", "l", "poste-2", "été"}},
      {"nº3 m² ÉTÉ été", {"m²", "nº3", "été"}, {"m²", "nº3", "été"}},
      {"C12- + - zone CV\u2212 nord", {"c12", "cv", "nord", "zone"}, {"c12-", "cv-", "nord", "zone"}},
      {"", {}, {}},
      {" ,;- +: ", {}, {}},
      {"\xff" "ab\xc3", {"ab"}, {"ab"}},  // invalid bytes cut like punctuation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(as_list(knowledge::tokens(c.text)), c.words) << c.text;
    EXPECT_EQ(as_list(knowledge::traversal::label_tokens(c.text)), c.labels) << c.text;
  }
}

TEST(KnowledgeTokens, WordsKeepTheirOrderAndRepeats) {
  // Unlike tokens, words returns a list, so the three signals stay in place, all in lower case.
  EXPECT_EQ(knowledge::words("Signal C12, signal c12 – SIGNAL n°3"),
            (Texts{"signal", "c12", "signal", "c12", "signal", "n", "3"}));
  EXPECT_TRUE(knowledge::words(" – ").empty());
}

TEST(KnowledgeIdentifiers, KeepCodesMixingDigitsAndLettersAndMarksEndingInASign) {
  // C12+ gives both c12 and c12+, so a text must hold the two to match. CV qualifies only through
  // its final sign, while the lone 2 of voie 2 has no letter.
  const struct {
    const char* text;
    Texts identifiers;
  } cases[] = {
      {"Signal C12+ sur voie 2, PN 14a", {"14a", "c12", "c12+"}},
      {"zone CV\u2212 nord", {"cv-"}},
      {"voie 2 et signal", {}},
      {"2024 m² 3+ --", {}},       // digits alone, a non-ASCII number, a sign without letter
      {"C12- c12- C12-", {"c12", "c12-"}},
      {"ÉTÉ2 été2 Ligne+", {"ligne+", "été2"}},  // byte order: accented letters last
  };
  for (const auto& c : cases) EXPECT_EQ(knowledge::literal_identifiers(c.text), c.identifiers) << c.text;
}

TEST(KnowledgeIdentifiers, MatchOnlyWhenEveryIdentifierIsAToken) {
  // An empty list is contained in any text, even an empty one. C-12 holds c-12 but not c12, so
  // joined labels count as tokens and are not reduced to bare letters and digits.
  const struct {
    const char* text;
    Texts identifiers;
    bool contained;
  } cases[] = {
      {"Notice du signal C12+ (voie 2)", {"c12", "c12+"}, true},
      {"Signal C12", {"c12+"}, false},
      {"C-12", {"c12"}, false},
      {"C-12", {"c-12"}, true},
      {"Signal C12", {"C12"}, false},  // identifiers are not lower-cased here
      {"Signal C12", {"c12", "c12"}, true},
      {"", {}, true},
      {" ;; ", {"c12"}, false},
      {"anything at all", {}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(knowledge::contains_identifiers(c.text, c.identifiers), c.contained) << c.text;
    // The overload that is given the tokens must agree with the other. It still takes the text,
    // because c12+ and c-12 are not among the plain word tokens.
    EXPECT_EQ(knowledge::contains_identifiers(c.text, knowledge::tokens(c.text), c.identifiers), c.contained)
        << c.text << " (tokens given)";
  }
}

}  // namespace identifiers_test
