// The offline procedure search: its terms, which blocks count, the hit rule,
// the branch conditions, the order and the cuts of the answer.
#include "procedure_cache/search.hpp"
#include "procedure_cache/store.hpp"
#include "tests/procedure_cache/signed_packages.hpp"

#include "startup/database.hpp"
#include "domain/app_error.hpp"

#include <common/json.hpp>
#include <common/text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace procedure_search_test {

using namespace procedure_packages;
using procedure_cache::search_terms;
using Terms = std::vector<std::string>;

TEST(ProcedureSearchTerms, CutsLowersAndDrops) {
  // Words such as "modes" and "recherche" are dropped along with articles. An apostrophe
  // separates, and so do the no-break space, parentheses and the ellipsis, but a hyphen keeps
  // "pré-requis" whole. Of two words of two characters, "ça" stays and "kV" goes; the first takes
  // three bytes in UTF-8. A repeated word is kept twice.
  const struct {
    std::string query;
    Terms terms;
  } cases[] = {
      {"les modes de la", {}},
      {"ça kV", {"ça"}},
      {"Pré-requis l'alimentation", {"pré-requis", "alimentation"}},
      {"RELAIS relais", {"relais", "relais"}},
      {"Mode opératoire OPÉRATOIRES operatoire recherche quelle", {}},
      {"tension\u00a0(380V)…fusible", {"tension", "380v", "fusible"}},
      {"ΣΟΦΙΑ", {"σοφια"}},
  };
  for (const auto& c : cases) EXPECT_EQ(search_terms(c.query), c.terms) << c.query;

  std::string thirty;
  Terms first_twenty;
  for (int i = 0; i < 30; ++i) {
    // The number makes each word unique: 0 gives "mota0" and 26 gives "mota26". Thirty distinct
    // terms go in and the first twenty come out, in query order.
    const std::string word = "mot" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i);
    thirty += word + " ";
    if (i < 20) first_twenty.push_back(word);
  }
  EXPECT_EQ(search_terms(thirty), first_twenty);
}

class ProcedureSearch : public ::testing::Test {
 protected:
  /// Publishes and caches `text` (a document) under its revision.
  void cache(const json& text, std::string_view state = "published") {
    // The catalogue is handed over with all items so far, so items_ grows with each call; a test
    // that starts afresh empties it as well as the document table.
    items_.push_back({{"id", text["revisionId"]}, {"state", state}, {"document", {{"procedureId", text["procedureId"]}}}});
    procedure_cache::put_catalog(db_, {{"checkedAt", "2025-03-01T08:15:00Z"}, {"items", items_}});
    // The row is written directly with a one-byte envelope, so these tests exercise the search
    // without opening a signed package.
    db_.execute("INSERT INTO procedure_document_cache VALUES(?1,?2,x'00',?3)", text["revisionId"].get<std::string>(),
                text["procedureId"].get<std::string>(), common::write_json(text));
  }
  json search(std::string_view query) {
    return procedure_cache::search(db_, search_terms(query), now_);
  }
  // Block ids are kept in the order of the answer, so a comparison checks the ranking as well as
  // the selection.
  std::vector<std::string> found(std::string_view query) {
    std::vector<std::string> blocks;
    const json answer = search(query);
    for (const json& hit : answer["items"]) blocks.push_back(hit["blockId"].get<std::string>());
    return blocks;
  }
  sqlite::Connection db_ = startup::open_database(":memory:");
  json items_ = json::array();
  // A fixed clock keeps the tests on effective dates independent of the day they run.
  const std::int64_t now_ = 1'750'000'000;  // 2025-06-15
};

TEST_F(ProcedureSearch, AHitNeedsHalfTheTermsOrTheReference) {
  cache(document("proc-1", "rev-1",
                 json::array({block("two", "relais et fusible"), block("one", "relais seul"),
                              block("none", "rien à voir")}),
                 "MO-77"));
  // Of four terms, "two" holds two, which is exactly half and enough; "one" holds a single term
  // and is left out.
  EXPECT_EQ(found("relais fusible tension borne"), Terms{"two"});
  // With the reference among the terms, "two" and "one" each hold two and keep their document
  // order. "none" holds only the reference, one of four, yet it is a hit and comes last.
  EXPECT_EQ(found("relais tension borne mo-77"), (Terms{"two", "one", "none"}))
      << "a term equal to the reference makes a hit of every block that holds one term";
  // A query without usable terms still returns the catalogue's checkedAt, with an empty list.
  EXPECT_EQ(search("les modes de la"), (json{{"checkedAt", "2025-03-01T08:15:00Z"}, {"items", json::array()}}));
}

TEST_F(ProcedureSearch, OnlyVerifiedBlocksOfPublishedCachedDocumentsInForce) {
  json blocks = json::array({block("ok", "disjoncteur"), block("ambigu", "disjoncteur"), block("issue", "disjoncteur")});
  // Each of the next variations breaks one condition while the text still matches, so "ok" alone
  // can be found.
  blocks[1]["review"] = "ambigu";
  blocks[2]["issue"] = "à revoir";
  cache(document("proc-1", "rev-1", blocks));
  json tomorrow = document("proc-2", "rev-2", json::array({block("tomorrow", "disjoncteur")}));
  // Midnight of the day after now_, so this document is not yet in force. A null date, further
  // down, does not count as in force either.
  tomorrow["effectiveAt"] = "2025-06-16T00:00:00Z";
  cache(tomorrow);
  json undated = document("proc-3", "rev-3", json::array({block("undated", "disjoncteur")}));
  undated["effectiveAt"] = nullptr;
  cache(undated);
  cache(document("proc-4", "rev-4", json::array({block("superseded", "disjoncteur")})), "superseded");
  // A published item with no cached document is passed over without an error.
  items_.push_back({{"id", "rev-uncached"}, {"state", "published"}});
  procedure_cache::put_catalog(db_, {{"checkedAt", nullptr}, {"items", items_}});
  EXPECT_EQ(found("disjoncteur"), Terms{"ok"});
  EXPECT_EQ(search("disjoncteur")["checkedAt"], nullptr);

  // A numeric id is accepted by put_catalog() here and makes the later search throw. The whole
  // search fails, even though "ok" would still match.
  items_.push_back({{"id", 5}, {"state", "published"}});
  procedure_cache::put_catalog(db_, {{"checkedAt", nullptr}, {"items", items_}});
  try {
    search("disjoncteur");
    ADD_FAILURE() << "a published item without a text id";
  } catch (const domain::AppError& error) {
    EXPECT_EQ(error.message(), "Paquet de modes opératoires invalide. Cache précédent conservé.");
  }
}

TEST_F(ProcedureSearch, ConditionsGoFromTheBlockUpAndAMissingBranchDropsTheHit) {
  json outer = block("outer", "Présence tension", "branch");
  json inner = block("inner", "Relais collé", "branch");
  // The conditions form a chain: "step" needs the choice "non" of "inner", which itself needs the
  // choice "oui" of "outer". The hit lists the nearest condition first.
  inner["condition"] = {{"blockId", "outer"}, {"choice", "oui"}};
  json step = block("step", "Remplacer le fusible");
  step["condition"] = {{"blockId", "inner"}, {"choice", "non"}};
  step["source"] = {{"page", 4}, {"text", "p. 4"}};
  json lost = block("lost", "Contrôler le fusible");
  // The condition names a block that the document does not hold. The text matches "fusible", but
  // the hit is dropped, not returned without its condition.
  lost["condition"] = {{"blockId", "absent"}, {"choice", "oui"}};
  json text = document("proc-1", "rev-1", json::array({outer, inner, step, lost}));
  text["source"] = {{"sha256", std::string(64, 'e')}, {"pages", 9}, {"name", "s.pdf"}};
  cache(text);
  const json hits = search("fusible")["items"];
  ASSERT_EQ(hits.size(), 1U);
  // The whole object is compared, so an added or missing member fails too. The page comes from the
  // block's own source, the PDF digest from the document's.
  EXPECT_EQ(hits[0], (json{{"blockId", "step"},
                           {"graphConditions",
                            {"Uniquement si la branche « Relais collé » est réalisée avec le choix « non »",
                             "Uniquement si la branche « Présence tension » est réalisée avec le choix « oui »"}},
                           {"page", 4},
                           {"procedureId", "proc-1"},
                           {"reference", "MO 0001"},
                           {"revisionId", "rev-1"},
                           {"sectionId", "s1"},
                           {"sourcePdfId", std::string(64, 'e')},
                           {"text", "Remplacer le fusible"},
                           {"title", "Contrôle du relais"},
                           {"version", "A"}}));
}

TEST_F(ProcedureSearch, SixteenConditionsAtMost) {
  for (const int depth : {16, 17}) {
    // Block b0 has no condition and each later one depends on its predecessor, so the last block
    // carries as many conditions as depth. Only that block contains "cible". With 16 it is
    // returned with all of them; with 17 it disappears, since a shortened list would hide a
    // condition.
    json blocks = json::array({block("b0", "Choix", "branch")});
    for (int i = 1; i <= depth; ++i) {
      json next = block("b" + std::to_string(i), i == depth ? "cible" : "Choix", i == depth ? "check" : "branch");
      next["condition"] = {{"blockId", "b" + std::to_string(i - 1)}, {"choice", "oui"}};
      blocks.push_back(next);
    }
    // The second round caches rev-1 again, so its row and the catalogue items of the first round
    // have to go.
    db_.execute("DELETE FROM procedure_document_cache");
    items_ = json::array();
    cache(document("proc-1", "rev-1", blocks));
    const json hits = search("cible")["items"];
    EXPECT_EQ(hits.size(), depth == 16 ? 1U : 0U) << depth;
    if (!hits.empty()) {
      EXPECT_EQ(hits[0]["graphConditions"].size(), 16U);
    }
  }
}

TEST_F(ProcedureSearch, BestFirstInFoundOrderFiveAtMostTextsCut) {
  // Scores 4, 2, 4, 3, 3, 2, 4 of four terms, one of them the reference, which every haystack holds.
  const Terms texts = {"aaa bbb ccc", "aaa", "aaa bbb ccc", "aaa bbb", "aaa bbb", "aaa", "aaa bbb ccc"};
  json blocks = json::array();
  for (std::size_t i = 0; i < texts.size(); ++i) blocks.push_back(block("b" + std::to_string(i), texts[i]));
  cache(document("proc-1", "rev-1", blocks, "Réf"));
  // The three blocks scoring 4 come first, then the two scoring 3, each group in document order.
  // The blocks b1 and b5 reach half of the terms, so they are hits, but they would be sixth and
  // seventh and fall to the limit of five.
  EXPECT_EQ(found("aaa bbb ccc réf"), (Terms{"b0", "b2", "b6", "b3", "b4"}));

  db_.execute("DELETE FROM procedure_document_cache");
  items_ = json::array();
  std::string long_text;
  // One-byte and two-byte characters alternate, so 2,000 characters take 3,000 bytes. A cut of
  // 1,400 characters ends at byte 2,100; one counted in bytes would give another number of
  // characters.
  for (int i = 0; i < 2'000; ++i) long_text += i % 2 ? "é" : "x";
  cache(document("proc-2", "rev-2", json::array({block("long", long_text)})));
  const std::string cut = search("xéxé")["items"][0]["text"];
  EXPECT_EQ(common::to_code_points(cut).size(), 1'400U);
  // The cut text is an exact prefix of the original, with nothing appended to mark the cut.
  EXPECT_EQ(cut, long_text.substr(0, cut.size()));
}

}  // namespace procedure_search_test

namespace procedure_search_test {

TEST_F(ProcedureSearch, FiveHitsHoldingEveryTermEndTheSearchButNotTheIdChecks) {
  json blocks = json::array();
  // Five blocks holding both terms already fill the answer with the highest score, and a later
  // equal would rank behind them, so "later" cannot enter.
  for (int i = 0; i < 5; ++i) blocks.push_back(block("first-" + std::to_string(i), "aaa bbb"));
  cache(document("proc-1", "rev-1", blocks));
  cache(document("proc-2", "rev-2", json::array({block("later", "aaa bbb")})));
  EXPECT_EQ(found("aaa bbb"), (Terms{"first-0", "first-1", "first-2", "first-3", "first-4"}));
  // The bad id stands after the documents that filled the answer, and the search must still throw:
  // ending early saves the reading of documents, not the check of the catalogue.
  items_.push_back({{"id", 7}, {"state", "published"}});
  procedure_cache::put_catalog(db_, {{"checkedAt", nullptr}, {"items", items_}});
  EXPECT_THROW(search("aaa bbb"), domain::AppError);
}

}  // namespace procedure_search_test

namespace procedure_search_test {

// Blocks are looked for in their lower-cased texts: the texts whose lower
// case differs most from what is stored, each found by the same queries.
TEST_F(ProcedureSearch, CapitalsAccentsHyphensAndSpecialLowerCasesFindTheSameBlocks) {
  cache(document("proc-1", "rev-1",
                 json::array({block("capitals", "VÉRIFIER LE SERRAGE"),
                              block("hyphen", "Pré-Requis : l'ALIMENTATION coupée"),
                              block("dotted", "CÂBLE ÉLECTRİQUE"),    // İ gives "i" and a combining dot
                              block("kelvin", "Échelle \u212Aelvin"),  // the Kelvin sign gives "k"
                              block("sigma", "ΣΟΦΙΑΣ")}),
                 "MO-77"));
  // Expected when a term stands outside the blocks' own texts, such as "relais" in the document
  // title or "mo-77" in the reference: it then counts for each block.
  const Terms every = {"capitals", "hyphen", "dotted", "kelvin", "sigma"};
  // A term matches anywhere inside a word: "serra" and "requis" are found, while "serrages" is
  // longer than the stored word and is not. "électri" stops at the i because the combining dot
  // follows it in the lower-cased text. Capital sigma at the end of a word lowers to its final
  // form in query and text alike, so both spellings meet.
  const struct {
    std::string query;
    Terms blocks;
  } cases[] = {
      {"serrage", {"capitals"}},         {"VÉRIFIER", {"capitals"}},  {"vérifier", {"capitals"}},
      {"serra", {"capitals"}},           {"serrages", {}},            {"pré-requis", {"hyphen"}},
      {"PRÉ-REQUIS", {"hyphen"}},        {"requis", {"hyphen"}},      {"l'alimentation", {"hyphen"}},
      {"électri", {"dotted"}},           {"câble", {"dotted"}},       {"kelvin", {"kelvin"}},
      {"ÉCHELLE", {"kelvin"}},           {"σοφιας", {"sigma"}},       {"ΣΟΦΙΑΣ", {"sigma"}},
      {"préparation", every},            {"CONTRÔLE", every},         {"relais", every},
      {"mo-77", every},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.query), c.blocks) << c.query;
}

// What the search relies on to rule terms out before lower-casing: no
// character but these two has an ASCII byte in its lower case.
TEST(ProcedureSearchTerms, OnlyTheDottedCapitalIAndTheKelvinSignLowerToAscii) {
  // Starts above ASCII, whose characters naturally lower to ASCII, and runs to the last Unicode
  // code point.
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string lower = common::to_lower_full(common::from_code_points(std::u32string(1, c)));
    // In UTF-8 each byte of a multi-byte character is 0x80 or more, so a lower byte is an ASCII
    // character. The cast matters where char is signed: high bytes would be negative and all pass
    // as less than 0x80.
    const bool ascii = std::ranges::any_of(lower, [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
    // The equality checks both directions: the two exceptions must yield an ASCII byte and the
    // rest must not. ASSERT stops at the first mismatch instead of reporting possibly thousands.
    ASSERT_EQ(ascii, c == 0x130 || c == 0x212A) << std::hex << static_cast<std::uint32_t>(c);
  }
}

}  // namespace procedure_search_test
