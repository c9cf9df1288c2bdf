// project_knowledge_documents: the pages of the files cited by the project's
// active plans, checked and kept under the project's cache quota, listed by
// the inventory within its budgets, searched block by block and a found block
// proved again only while its file and stored page are unchanged.
#include "tests/cahier_vt/documentary_desk.hpp"

#include "project_sources/document_pages.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace project_documents_source_test {

using documentary_testing::project;
using nlohmann::json;

// The refusals of bad input, of uncited sources, of unreadable stored pages and of unknown actions
// share this one text, compared byte for byte. A test that expects it cannot tell which rule
// refused, so a new case should break one rule and keep the rest valid.
constexpr const char* invalid =
    "Validation: Source privée modifiée, inaccessible ou extraction incompatible. Relancez la préparation.";
// Kept apart from the refusal above, so the quota tests can tell a full cache from a page that is
// itself refused.
constexpr const char* cache_full =
    "Validation: Cache de recherche du chantier plein (128 Mio). Les pages déjà préparées sont conservées.";

// Hashes the very text that add_source stores as the file's bytes. Both must keep the same "bytes
// of " prefix, or the plans and pages built here would name a file that is not there.
std::string sha_of(const std::string& id) { return common::sha256_hex("bytes of " + id); }

// The default bounds fit inside the 595 x 842 page of page_of, so a plain block is valid. Members
// in `more` replace the defaults one by one, and "bounds" is replaced as a whole array.
json block(const std::string& text, json more = json::object()) {
  json value = {{"text", text}, {"bounds", {10, 20, 110, 40}}, {"method", "native"}, {"confidence", nullptr}};
  value.update(more);
  return value;
}

// The default block reads "Signal", which is why tests that give no blocks still find one item per
// page when they search for "signal".
json page_of(const std::string& source, int page, int total, json blocks = json::array({block("Signal")})) {
  return {{"sourceId", source}, {"sourceSha", sha_of(source)},
          {"page", page},       {"totalPages", total},
          {"width", 595},       {"height", 842},
          {"blocks", blocks},   {"partial", false}};
}

// Works on a copy, so a shared base page stays intact from case to case. It can replace or add
// top-level members but not remove one; cases with a missing member call erase instead.
json with(json value, const json& members) {
  value.update(members);
  return value;
}

// Sources, plans and cache rows are written straight into the store, then the tool is asked
// through its text answer. This lets a test set up states that the "save" action would refuse,
// such as damaged rows or pages that disagree.
class DocumentsSource : public documentary_testing::DocumentaryDesk {
 protected:
  // The hash and the bytes come from the same id, and the size follows from it: "bytes of cited"
  // is 14 bytes, the size the inventory test expects.
  void add_source(const std::string& id, const std::string& kind = "pdf") {
    state().with_store("", [&](shell::Store& store) {
      store.connection.execute(
          "INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,?3,?4,?5,?6)", id, project,
          id + ".pdf", sha_of(id), kind, "bytes of " + id);
    });
  }
  // A plan citing `cited` ({id, hash} pairs).
  void store_plan(const std::string& plan_id, const json& cited, const json& flags = json::object()) {
    json document = {
        {"schema", 1}, {"id", plan_id}, {"projectId", project}, {"sources", cited}, {"objects", json::array()}};
    // Flags such as "archived" or "deleted" become top-level members of the plan document. As the
    // row is written with OR REPLACE, storing the same plan id again changes the plan in place
    // instead of adding a second one.
    document.update(flags);
    state().with_store("", [&](shell::Store& store) {
      store.connection.execute(
          "INSERT OR REPLACE INTO geo_plans(id,project_id,revision,document_json,updated_at) "
          "VALUES(?1,?2,1,?3,'2026-12-20T10:00:00Z')",
          plan_id, project, common::write_json(document));
    });
  }
  // Cites each id with the hash of the bytes add_source gives it. A test that needs a citation of
  // another version writes its {id, hash} pairs by hand.
  static json cites(const std::vector<std::string>& ids) {
    json cited = json::array();
    for (const std::string& id : ids) cited.push_back({{"id", id}, {"hash", sha_of(id)}});
    return cited;
  }
  // The plan is always called "plan", so a later store_plan("plan", ...) in the same test replaces
  // these citations.
  void cited_sources(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) add_source(id);
    store_plan("plan", cites(ids));
  }
  // A row written straight into the cache, as a page saved earlier would be.
  void store_row(const std::string& key, const std::string& text) {
    // Nothing is checked here, neither the text, the key nor the quota. An existing row with the
    // same key is overwritten, which lets a test damage a page and then repair it.
    state().with_store("", [&](shell::Store& store) {
      store.connection.execute("INSERT OR REPLACE INTO geo_analysis_cache VALUES(?1,?2,?3)", project, key, text);
    });
  }
  // The page goes through the real decoder, so the key and the text have the form that "save"
  // would write, and the page must be valid. What "save" checks beyond the page itself is skipped:
  // the citation, the quota and the other pages of the source.
  void store_page(const json& page) {
    const auto decoded = project_sources::documents::decode_page(page);
    store_row(project_sources::documents::key(decoded), project_sources::documents::stored_form(decoded));
  }
  // The query must return one integer and take the project as ?1. The value is handed out as text
  // because it is read inside the store callback.
  std::string rows_text(const std::string& sql) {
    std::string text;
    state().with_store("",
                       [&](shell::Store& store) { text = std::to_string(store.connection.query_int(sql, project)); });
    return text;
  }
  // Returns the raw answer. Refusals are plain text, so tests compare them directly with
  // `invalid`, while a nullptr input is sent as a JSON null.
  std::string documents(const std::string& action, const json& input) {
    return answer_text("project_knowledge_documents", {{"projectId", project}, {"action", action}, {"input", input}});
  }
  // An answer that does not start with '{' is kept as a JSON string, so a refusal can be compared
  // with json(invalid) and is never parsed. The answer must not be empty, since its first
  // character is read.
  static json parsed(const std::string& answer) { return answer.front() == '{' ? json::parse(answer) : json(answer); }
  json inventory() { return parsed(documents("inventory", nullptr)); }
  json save(const json& page) { return parsed(documents("save", page)); }
  json search(const std::string& query) { return parsed(documents("search", {{"query", query}})); }
};

// The base is page 2 of 3 so that the page number and the page count can each be broken alone.
// Accepted cases all save the same page, each replacing the one before.
TEST_F(DocumentsSource, PageChecksRefuseEachBrokenRuleAndAdmitItsLimits) {
  cited_sources({"plan-a"});
  const json base = page_of("plan-a", 2, 3);
  // The text is one byte per block on purpose: 5001 blocks take about 81 bytes each once stored,
  // some 405 kB, well under 1 MiB. The count of blocks is therefore what gets the page refused,
  // not its length.
  const json blocks_5001 = json(std::vector<json>(5001, block("x")));
  struct Case {
    const char* what;
    json page;
    bool saved;
  };
  // Limits are tried from both sides. Bounds may pass the page by one unit: on 595 x 842, a corner
  // at (596, 843) is saved and 843.5 is refused. Page 4294967298 is 2^32 + 2 and would become page
  // 2 of 2 if it were cut to 32 bits before the check. A page of 2.0 is refused although it equals
  // 2, because the number must be an integer.
  const Case cases[] = {
      {"page 0", with(base, {{"page", 0}}), false},
      {"2001 pages", with(base, {{"totalPages", 2001}}), false},
      {"page after the last", with(base, {{"page", 3}, {"totalPages", 2}}), false},
      {"page as a float", with(base, {{"page", 2.0}}), false},
      {"negative page", with(base, {{"page", -2}}), false},
      {"page over 32 bits", with(base, {{"page", 4294967298u}, {"totalPages", 4294967298u}}), false},
      {"width 0", with(base, {{"width", 0}}), false},
      {"height 100000.5", with(base, {{"height", 100000.5}}), false},
      {"5001 blocks", with(base, {{"blocks", blocks_5001}}), false},
      {"2001 bytes of text", with(base, {{"blocks", {block(std::string(2001, 'a'))}}}), false},
      {"method OCR", with(base, {{"blocks", {block("a", {{"method", "OCR"}})}}}), false},
      {"bound -1", with(base, {{"blocks", {block("a", {{"bounds", {-1, 0, 5, 5}}})}}}), false},
      {"x1 before x0", with(base, {{"blocks", {block("a", {{"bounds", {6, 0, 5, 5}}})}}}), false},
      {"y1 past the height", with(base, {{"blocks", {block("a", {{"bounds", {0, 0, 5, 843.5}}})}}}), false},
      {"three bounds", with(base, {{"blocks", {block("a", {{"bounds", {0, 0, 5}}})}}}), false},
      {"confidence 100.5", with(base, {{"blocks", {block("a", {{"confidence", 100.5}})}}}), false},
      {"unknown page member", with(base, {{"lang", "fra"}}), false},
      {"unknown block member", with(base, {{"blocks", {block("a", {{"lang", "fra"}})}}}), false},
      {"missing partial", [&] { json page = base; page.erase("partial"); return page; }(), false},
      {"source id with a space", with(base, {{"sourceId", "plan a"}}), false},
      {"upper-case hash", with(base, {{"sourceSha", common::sha256_hex("bytes of plan-a").substr(0, 63) + "A"}}), false},
      {"height 100000", with(base, {{"height", 100000}}), true},
      {"x1 = width + 1, confidence 0",
       with(base, {{"blocks", {block("a", {{"bounds", {0, 0, 596, 843}}, {"confidence", 0}})}}}), true},
      {"negative zero bound", with(base, {{"blocks", {block("a", {{"bounds", {-0.0, 0, 1, 1}}})}}}), true},
      {"2000 bytes of text", with(base, {{"blocks", {block(std::string(2000, 'a'))}}}), true},
      {"no block at all", with(base, {{"blocks", json::array()}, {"partial", true}}), true},
  };
  for (const Case& c : cases) {
    const json answer = save(c.page);
    // Only the "saved" member is compared for an accepted page, since its extraction hash differs
    // from case to case. A refusal must be the whole answer.
    if (c.saved)
      EXPECT_EQ(answer["saved"], true) << c.what << ": " << answer.dump();
    else
      EXPECT_EQ(answer, json(invalid)) << c.what;
  }
  // An input that is not an object gets the same refusal as a bad page.
  EXPECT_EQ(documents("save", nullptr), invalid);
  EXPECT_EQ(documents("save", json::array()), invalid);
}

TEST_F(DocumentsSource, APageIsStoredInItsOneFormAndReplacedWhole) {
  cited_sources({"plan-a"});
  // This block has no confidence at all, unlike the null of the default. The expected text below
  // shows both end up stored as null.
  json second_block = block("Voie 2");
  second_block.erase("confidence");
  const json page =
      page_of("plan-a", 3, 3,
              {block("Voie 1", {{"bounds", {1.5, 2, 3, 4}}, {"method", "ocr"}, {"confidence", 87}}), second_block});
  // The expected text is written out by hand because its member order is fixed and not
  // alphabetical, as a dump of this json type would be. Sizes, bounds and confidence are stored as
  // decimals (595 becomes 595.0, 87 becomes 87.0), while page numbers stay integers.
  const json first = save(page);
  const std::string expected =
      R"({"sourceId":"plan-a","sourceSha":")" + sha_of("plan-a") +
      R"(","page":3,"totalPages":3,"width":595.0,"height":842.0,"blocks":[{"text":"Voie 1","bounds":[1.5,2.0,3.0,4.0],"method":"ocr","confidence":87.0},{"text":"Voie 2","bounds":[10.0,20.0,110.0,40.0],"method":"native","confidence":null}],"partial":false})";
  // The extraction hash is taken over the exact stored text, so a change in member order or number
  // format changes every hash and makes earlier proofs fail.
  EXPECT_EQ(first, json({{"extractionSha", common::sha256_hex(expected)}, {"saved", true}}));
  // The key is made of the pipeline name, the source id, the file hash and the page number. A file
  // with new bytes therefore gets new keys and its old pages are no longer read.
  const std::string key = "private-document-pages-1:plan-a:" + sha_of("plan-a") + ":3";
  std::string stored;
  // The optional is read without a check, so the row has to exist under exactly this key.
  state().with_store("", [&](shell::Store& store) {
    stored = *store.connection.query_optional_text(
        "SELECT result_json FROM geo_analysis_cache WHERE project_id=?1 AND cache_key=?2", project, key);
  });
  EXPECT_EQ(stored, expected);

  // The second save carries one block instead of two. One row remains afterwards, so blocks are
  // not merged with those of the earlier version.
  const json second = save(with(page, {{"blocks", {block("Voie 3")}}}));
  EXPECT_NE(second["extractionSha"], first["extractionSha"]);
  EXPECT_EQ(rows_text("SELECT count(*) FROM geo_analysis_cache WHERE project_id=?1"), "1");
  EXPECT_EQ(inventory()["sources"][0]["preparedPages"], json({3}));
}

TEST_F(DocumentsSource, OnlyFilesCitedWithTheirHashByAnActivePlanAreSources) {
  add_source("cited");
  add_source("old-hash");
  add_source("archived");
  add_source("deleted");
  add_source("image", "png");
  add_source("kml-file", "kml");
  // One plan mixes a good citation, a citation with the hash of other bytes, an image and a kind
  // that is not listed. Only "cited" and "image" should come out of it.
  store_plan("plan-1", json::array({{{"id", "cited"}, {"hash", sha_of("cited")}},
                                    {{"id", "old-hash"}, {"hash", sha_of("older file")}},
                                    {{"id", "image"}, {"hash", sha_of("image")}},
                                    {{"id", "kml-file"}, {"hash", sha_of("kml-file")}}}));
  store_plan("plan-2", cites({"archived"}), {{"archived", true}});
  store_plan("plan-3", cites({"deleted"}), {{"deleted", true}});

  const json listed = inventory();
  ASSERT_EQ(listed["sources"].size(), 2u) << listed.dump();
  // Without a prepared page, the page count is null rather than 0: it is known only from stored
  // pages.
  EXPECT_EQ(listed["sources"][0], json({{"hash", sha_of("cited")},
                                        {"id", "cited"},
                                        {"kind", "pdf"},
                                        {"name", "cited.pdf"},
                                        {"preparedPages", json::array()},
                                        {"size", 14},
                                        {"totalPages", nullptr}}));
  EXPECT_EQ(listed["sources"][1]["id"], "image");
  EXPECT_EQ(listed["partial"], false);

  // Saving follows the same rule as the listing: a source the inventory leaves out cannot receive
  // pages, even when its file is in the store.
  for (const char* refused : {"old-hash", "archived", "deleted", "kml-file", "unknown"})
    EXPECT_EQ(save(page_of(refused, 1, 1)), json(invalid)) << refused;
  EXPECT_EQ(save(with(page_of("cited", 1, 1), {{"sourceSha", sha_of("other")}})), json(invalid))
      << "a page of another file";
  // For an image, only page 1 of 1 is accepted. The same page numbers would be valid for a PDF.
  EXPECT_EQ(save(page_of("image", 1, 1))["saved"], true);
  EXPECT_EQ(save(page_of("image", 1, 2)), json(invalid)) << "an image is one page";
  EXPECT_EQ(save(page_of("image", 2, 2)), json(invalid));
}

TEST_F(DocumentsSource, TheInventoryListsAHundredSourcesAndTheirPreparedPages) {
  // A project with no plan gets an empty and complete list, not a refusal.
  EXPECT_EQ(inventory(),
            json({{"partial", false}, {"pipeline", "private-document-pages-1"}, {"sources", json::array()}}));
  // Ids run from s1000 to s1100, all of the same length, so text order and number order agree and
  // the source left out at the limit of 100 is s1100.
  std::vector<std::string> ids;
  for (int index = 0; index < 101; ++index) ids.push_back("s" + std::to_string(1000 + index));
  cited_sources(ids);
  // Page 3 is stored before page 1 to show that the list comes back sorted by page number.
  for (const int page : {3, 1}) store_page(page_of("s1000", page, 4));
  json listed = inventory();
  EXPECT_EQ(listed["partial"], true);
  ASSERT_EQ(listed["sources"].size(), 100u);
  EXPECT_EQ(listed["sources"].back()["id"], "s1099");
  EXPECT_EQ(listed["sources"][0]["preparedPages"], json({1, 3}));
  EXPECT_EQ(listed["sources"][0]["totalPages"], 4);

  // One source less: all listed.
  state().with_store(
      "", [&](shell::Store& store) { store.connection.execute("DELETE FROM geo_sources WHERE id='s1100'"); });
  // The plan still cites s1100, but a citation with no file behind it does not count towards the
  // limit. "partial" is false here even though s1000 has only two of its four pages prepared: the
  // flag is about the listing, not the preparation.
  listed = inventory();
  EXPECT_EQ(listed["partial"], false);
  EXPECT_EQ(listed["sources"].size(), 100u);
}

TEST_F(DocumentsSource, OneContradictoryStoredPageFailsTheInventoryAndTheSearch) {
  cited_sources({"plan-a"});
  const std::string key2 = "private-document-pages-1:plan-a:" + sha_of("plan-a") + ":2";
  // Each text breaks the row in another way: cut JSON, a sound page of another source, a width out
  // of range and a text that is too long. All are kept under the key of page 2 of plan-a.
  const std::string cases[] = {
      "{\"sourceId\":",
      std::string(
          project_sources::documents::stored_form(project_sources::documents::decode_page(page_of("plan-b", 2, 3)))),
      common::write_json(with(page_of("plan-a", 2, 3), {{"width", -1}})),
      // A sound page made longer than 1 MiB by trailing spaces.
      [] {
        // Trailing spaces keep the JSON valid, so length alone, 1048577 bytes, gets this row
        // refused.
        std::string text = common::write_json(page_of("plan-a", 2, 3));
        text.resize((1u << 20) + 1, ' ');
        return text;
      }(),
  };
  // Page 1 is sound and matches "signal". The refusals below show that one bad row fails the whole
  // answer instead of being skipped.
  store_page(page_of("plan-a", 1, 3));
  for (const std::string& text : cases) {
    store_row(key2, text);
    EXPECT_EQ(inventory(), json(invalid)) << text.substr(0, 60);
    EXPECT_EQ(search("signal"), json(invalid)) << text.substr(0, 60);
  }
  // Writing a sound page over the bad row is enough to recover; nothing else remembers the
  // failure.
  store_page(page_of("plan-a", 2, 3));
  EXPECT_EQ(inventory()["sources"][0]["preparedPages"], json({1, 2}));

  // Page 1 kept under the key of page 3: the inventory notes page 1, the search
  // refuses it.
  store_row("private-document-pages-1:plan-a:" + sha_of("plan-a") + ":3",
            project_sources::documents::stored_form(project_sources::documents::decode_page(page_of("plan-a", 1, 3))));
  // The inventory takes the number from the stored page, not from the key. The rows say 1, 2 and 1
  // again, and page 1 is listed once.
  EXPECT_EQ(inventory()["sources"][0]["preparedPages"], json({1, 2}));
  EXPECT_EQ(search("signal"), json(invalid));
}

TEST_F(DocumentsSource, PagesThatDisagreeOnThePageCountLeaveTheirSourceUnpreparedUntilPreparedAgain) {
  cited_sources({"plan-a", "plan-b"});
  // save does not compare page counts: page 1 says 2 pages, page 3 says 3.
  store_page(page_of("plan-a", 1, 2, {block("Signal mixte")}));
  store_page(page_of("plan-a", 3, 3, {block("Signal mixte")}));
  store_page(page_of("plan-b", 1, 1));
  // The same source under an older hash is not this file's.
  store_row("private-document-pages-1:plan-a:" + sha_of("older") + ":9", "{}");

  // The row under the older hash holds "{}", which is no valid page. The inventory still answers,
  // so rows of another file version are not even decoded.
  json listed = inventory();
  EXPECT_EQ(listed["partial"], true);
  ASSERT_EQ(listed["sources"].size(), 2u);
  // Both pages of plan-a are dropped from the list, not just one, since nothing tells which page
  // count is right. The source itself stays listed.
  EXPECT_EQ(listed["sources"][0]["preparedPages"], json::array());
  EXPECT_EQ(listed["sources"][0]["totalPages"], nullptr);
  EXPECT_EQ(listed["sources"][1]["preparedPages"], json({1}));

  json found = search("signal");
  ASSERT_EQ(found["items"].size(), 1u) << "the mixed pages are not read";
  EXPECT_EQ(found["items"][0]["privateSourceId"], "plan-b");
  // plan-a counts as unprepared although it has two rows, and its pages are left out of
  // knownPages.
  EXPECT_EQ(found["unpreparedSources"], 1);
  EXPECT_EQ(found["knownPages"], 1);
  EXPECT_EQ(found["partial"], true);

  // The file has two pages: once both are saved again, page 3 is gone.
  EXPECT_EQ(save(page_of("plan-a", 1, 2))["saved"], true);
  // Saving checks the new page against the stored ones only by clearing out those that no longer
  // agree: the row of page 3, which claimed 3 pages, is gone after these saves.
  EXPECT_EQ(save(page_of("plan-a", 2, 2))["saved"], true);
  listed = inventory();
  EXPECT_EQ(listed["partial"], false);
  EXPECT_EQ(listed["sources"][0]["preparedPages"], json({1, 2}));
  EXPECT_EQ(listed["sources"][0]["totalPages"], 2);
  EXPECT_EQ(search("signal")["items"].size(), 3u);
  EXPECT_EQ(rows_text("SELECT count(*) FROM geo_analysis_cache WHERE project_id=?1"), "4")
      << "plan-a's two pages, plan-b's page and the older hash's row";
}

TEST_F(DocumentsSource, TheInventoryStopsBeforeTheSourceThatPassesItsReadBudget) {
  cited_sources({"a", "b", "c"});
  // Pages of about 1 MiB: ten of "a" fit, the seventh of "b" passes 16 MiB.
  json blocks = json::array();
  // Each block takes about 2080 bytes once stored, so a page is about 1040000 bytes and stays
  // under 1 MiB. Sixteen such pages make about 16.64 million bytes, under the 16777216 of the
  // budget; the seventeenth, page 7 of "b", goes over.
  for (int index = 0; index < 500; ++index) blocks.push_back(block(std::string(2000, 'x')));
  for (int page = 1; page <= 10; ++page) store_page(page_of("a", page, 10, blocks));
  for (int page = 1; page <= 7; ++page) store_page(page_of("b", page, 7, blocks));
  // This small page follows the source that goes over. "c" is not listed either, so the inventory
  // stops there instead of looking for later sources that would fit.
  store_page(page_of("c", 1, 1));
  const json listed = inventory();
  EXPECT_EQ(listed["partial"], true);
  ASSERT_EQ(listed["sources"].size(), 1u);
  EXPECT_EQ(listed["sources"][0]["id"], "a");
  EXPECT_EQ(listed["sources"][0]["preparedPages"].size(), 10u);
}

TEST_F(DocumentsSource, AStoredPageMayFillOneMebibyteAndTheProjectQuota) {
  cited_sources({"plan-a"});
  // A page whose stored form is exactly `bytes` long.
  const auto page_of_size = [](std::size_t bytes) {
    // Whole blocks are added while more than 4000 bytes are missing, then two empty blocks share
    // what is left. Each half stays below the 2000 bytes allowed per text, and as 'a' is one byte,
    // the stored length lands exactly on `bytes`, odd values included.
    json page = page_of("plan-a", 1, 1, json::array());
    json blocks = json::array();
    // Measures the real stored form, so the result stays exact if the member names or the number
    // format change.
    const auto length = [&] {
      page["blocks"] = blocks;
      return project_sources::documents::stored_form(project_sources::documents::decode_page(page)).size();
    };
    while (length() + 4000 < bytes) blocks.push_back(block(std::string(2000, 'a')));
    blocks.push_back(block(""));
    blocks.push_back(block(""));
    const std::size_t rest = bytes - length();
    blocks[blocks.size() - 2]["text"] = std::string(rest / 2, 'a');
    blocks.back()["text"] = std::string(rest - rest / 2, 'a');
    page["blocks"] = blocks;
    return page;
  };
  // One byte over 1 MiB is refused as an invalid page, not as a full cache.
  EXPECT_EQ(save(page_of_size(1u << 20))["saved"], true);
  EXPECT_EQ(save(page_of_size((1u << 20) + 1)), json(invalid));

  // Other rows of the project, whatever wrote them, count; the page's own
  // earlier version does not.
  const json small = page_of("plan-a", 1, 1);
  const std::size_t n = project_sources::documents::stored_form(project_sources::documents::decode_page(small)).size();
  // hex() gives two characters per zero byte, so a slightly larger blob is cut to the exact
  // length. For 5 bytes, zeroblob(3) gives six zeros and substr keeps five. The key is fixed, so
  // each call replaces the row of the call before.
  const auto others = [&](std::size_t bytes) {
    state().with_store("", [&](shell::Store& store) {
      store.connection.execute(
          "INSERT OR REPLACE INTO geo_analysis_cache VALUES(?1,'geo-analysis:1',substr(hex(zeroblob(?2)),1,?3))",
          project, static_cast<std::int64_t>(bytes / 2 + 1), static_cast<std::int64_t>(bytes));
    });
  };
  // The 1 MiB page saved above has the same key as `small`. Even this first save therefore passes
  // only because the row being replaced is left out of the sum.
  others((128u << 20) - n);
  EXPECT_EQ(save(small)["saved"], true) << "exactly the quota";
  EXPECT_EQ(save(small)["saved"], true) << "its previous version is not counted";
  others((128u << 20) - n + 1);
  EXPECT_EQ(save(small), json(cache_full));

  // Bytes, not characters: each "é" of the other row counts two.
  const auto accented_others = [&](std::size_t bytes) {
    // Each zero byte becomes "00" and then one "é" of two bytes; an odd length is made up with one
    // 'a'. For 5 bytes that gives "éé" and "a".
    state().with_store("", [&](shell::Store& store) {
      store.connection.execute(
          "INSERT OR REPLACE INTO geo_analysis_cache VALUES(?1,'geo-analysis:1',"
          "replace(hex(zeroblob(?2)),'00','é')||substr('a',1,?3))",
          project, static_cast<std::int64_t>(bytes / 2), static_cast<std::int64_t>(bytes % 2));
    });
  };
  accented_others((128u << 20) - n);
  EXPECT_EQ(save(small)["saved"], true) << "exactly the quota";
  accented_others((128u << 20) - n + 1);
  EXPECT_EQ(save(small), json(cache_full));
  // Confirms that the SQL above really built a row of the intended size, so the refusal comes from
  // the one byte too many. The cast to BLOB makes length() count bytes instead of characters.
  EXPECT_EQ(rows_text("SELECT length(CAST(result_json AS BLOB)) FROM geo_analysis_cache WHERE project_id=?1 AND "
                      "cache_key='geo-analysis:1'"),
            std::to_string((128u << 20) - n + 1));
}

TEST_F(DocumentsSource, ABlockMatchesOneWordAndEveryLabelOfTheQuery) {
  cited_sources({"plan-a"});
  store_page(page_of("plan-a", 1, 1, {block("Signal CV+12"), block("opération")}));
  struct Case {
    const char* query;
    std::vector<std::string> found;
  };
  // "cv" alone finds the block, but "cv 13" and "cv+13" do not: a matching word is not enough when
  // the query carries a label the block lacks. Letter case is ignored, accents are not, so
  // "operation" misses "opération".
  const Case cases[] = {
      {"cv+12", {"Signal CV+12"}},
      {"signal cv+12", {"Signal CV+12"}},
      {"cv", {"Signal CV+12"}},
      {"cv 13", {}},
      {"cv+13", {}},
      {"operation", {}},
      {"Opération", {"opération"}},
  };
  for (const Case& c : cases) {
    const json answer = search(c.query);
    std::vector<std::string> found;
    for (const json& item : answer["items"]) found.push_back(item["text"]);
    EXPECT_EQ(found, c.found) << c.query;
  }
  // Refused, rather than answered with no item: a query of 201 bytes, two that contain no word,
  // and one of thirteen words.
  for (const std::string& query : {std::string(201, 'a'), std::string("   "), std::string("--"),
                                   std::string("un deux trois quatre cinq six sept huit neuf dix onze douze treize")})
    EXPECT_EQ(search(query), json(invalid)) << query;
  EXPECT_EQ(documents("search", json::object()), invalid);
  EXPECT_EQ(documents("search", {{"query", 12}}), invalid);
  EXPECT_EQ(documents("search", nullptr), invalid);
}

TEST_F(DocumentsSource, AnAnswerCarriesItsItemsCountsAndLimitations) {
  cited_sources({"plan-a", "plan-b"});
  store_page(page_of("plan-a", 1, 1, {block("Titre"), block("Signal CV+12", {{"bounds", {1, 2, 3, 4}}})}));
  const json answer = search("signal");
  const std::string extraction =
      common::sha256_hex(project_sources::documents::stored_form(project_sources::documents::decode_page(
          page_of("plan-a", 1, 1, {block("Titre"), block("Signal CV+12", {{"bounds", {1, 2, 3, 4}}})}))));
  // Pages count from 1 and blocks from 0, so this is the second block of the first page, after
  // "Titre".
  const std::string locator = "/pages/1/blocks/1";
  // The whole answer is compared, so a member added to it must be added here too. The item id is a
  // hash over the project, source, extraction hash and locator; it changes as soon as the page is
  // saved with another content.
  EXPECT_EQ(answer, json({{"examinedPages", 1},
                          {"items",
                           {{{"blockIndex", 1},
                             {"documentNumber", "plan-a.pdf"},
                             {"extractionSha", extraction},
                             {"id", common::sha256_hex(std::string(project) + ":plan-a:" + extraction + ":" + locator)},
                             {"locator", locator},
                             {"page", 1},
                             {"privateSourceId", "plan-a"},
                             {"sourceKind", "privateDocument"},
                             {"sourceSha", sha_of("plan-a")},
                             {"text", "Signal CV+12"}}}},
                          {"knownPages", 1},
                          {"limitations",
                           {"Contenu des pages préparées des PDF et images associés aux plans actifs de ce chantier. "
                            "Les compteurs de pages restent distincts des fiches et repères.",
                            "Extraction native/OCR locale ; aucune validation technique, aucun transfert vers la "
                            "bibliothèque commune ou le moteur de génération."}},
                          {"partial", true},
                          {"unpreparedSources", 1}}))
      << "plan-b has no prepared page";
  EXPECT_EQ(search("signal")["items"][0]["id"], answer["items"][0]["id"]) << "the same block, the same id";
}

TEST_F(DocumentsSource, PartialMarksTheLimitsOfASearch) {
  cited_sources({"plan-a"});
  json signals = json::array();
  for (int index = 0; index < 25; ++index) signals.push_back(block("Signal " + std::to_string(index)));
  struct Case {
    const char* what;
    std::vector<json> pages;
    bool partial;
    std::size_t items;
  };
  // Items stop at 20 of the 25 matches. "partial" is also set when pages of the file are missing,
  // or when a page was itself saved as partial, even if that page holds no match.
  const Case cases[] = {
      {"all pages, one match", {page_of("plan-a", 1, 2), page_of("plan-a", 2, 2, {block("Voie")})}, false, 1},
      {"25 matches", {page_of("plan-a", 1, 1, signals)}, true, 20},
      {"3 of 5 pages", {page_of("plan-a", 1, 5), page_of("plan-a", 2, 5), page_of("plan-a", 4, 5)}, true, 3},
      {"a partial page matching nothing",
       {page_of("plan-a", 1, 2), with(page_of("plan-a", 2, 2, json::array()), {{"partial", true}})},
       true,
       1},
  };
  for (const Case& c : cases) {
    // The cache is emptied before each case; otherwise pages left from the last one, with another
    // page count, would make plan-a unprepared.
    state().with_store("", [&](shell::Store& store) { store.connection.execute("DELETE FROM geo_analysis_cache"); });
    for (const json& page : c.pages) store_page(page);
    const json answer = search("signal");
    EXPECT_EQ(answer["partial"], c.partial) << c.what;
    EXPECT_EQ(answer["items"].size(), c.items) << c.what;
  }
  // Still the state of the last case: the partial page without blocks counts as known.
  EXPECT_EQ(search("signal")["knownPages"], 2);
}

TEST_F(DocumentsSource, PagesAreScannedInKeyOrderUpToAThousand) {
  cited_sources({"plan-a"});
  // The pages claim 1001 in total from the start, so they agree with those added further down.
  // Twelve matches stay under the limit of 20 items, so the order of all of them is visible.
  for (int page = 1; page <= 12; ++page)
    store_page(page_of("plan-a", page, 1001, {block("Signal p" + std::to_string(page))}));
  std::vector<int> order;
  const json first = search("signal");
  for (const json& item : first["items"]) order.push_back(item["page"]);
  // Keys end with the page number without leading zeros and are compared as text, which puts 10,
  // 11 and 12 before 2.
  EXPECT_EQ(order, (std::vector<int>{1, 10, 11, 12, 2, 3, 4, 5, 6, 7, 8, 9})) << first.dump().substr(0, 300);

  for (int page = 13; page <= 1001; ++page) store_page(page_of("plan-a", page, 1001, {block("Voie")}));
  const json answer = search("signal");
  // One page beyond the limit is known but not read, and that is enough to make the answer
  // partial.
  EXPECT_EQ(answer["examinedPages"], 1000);
  EXPECT_EQ(answer["knownPages"], 1001);
  EXPECT_EQ(answer["partial"], true);
}

TEST_F(DocumentsSource, AProofHoldsOnlyWhileTheFileAndTheStoredPageAreThoseFound) {
  cited_sources({"plan-a"});
  const json page =
      page_of("plan-a", 2, 2, {block("Titre"), block("Signal CV+12", {{"method", "ocr"}, {"confidence", 91.5}})});
  ASSERT_EQ(save(page)["saved"], true);
  const json item = search("signal")["items"][0];
  // The request is built from a found item alone, as a caller would do it. These five members are
  // all required and no other is accepted.
  const json request = {{"sourceId", item["privateSourceId"]},
                        {"sourceSha", item["sourceSha"]},
                        {"page", item["page"]},
                        {"blockIndex", item["blockIndex"]},
                        {"extractionSha", item["extractionSha"]}};
  // The evidence is the block as stored, with its bounds as decimals. "partial" is false although
  // page 1 of this file was never prepared.
  EXPECT_EQ(
      parsed(documents("proof", request)),
      json({{"evidence",
             {{"box", {10.0, 20.0, 110.0, 40.0}},
              {"confidence", 91.5},
              {"method", "ocr"},
              {"page", 2},
              {"pipeline", "private-document-pages-1"},
              {"raw", "Signal CV+12"},
              {"sourceId", "plan-a"}}},
            {"partial", false},
            {"source",
             {{"hash", sha_of("plan-a")}, {"id", "plan-a"}, {"kind", "pdf"}, {"name", "plan-a.pdf"}, {"size", 15}}}}));

  std::string upper = item["extractionSha"];
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The page has blocks 0 and 1, so index 2 is the first one past the end.
  const json refused[] = {
      with(request, {{"blockIndex", 2}}),
      with(request, {{"extractionSha", upper}}),
      with(request, {{"sourceSha", sha_of("other")}}),
      with(request, {{"extra", 1}}),
      [&] {
        json r = request;
        r.erase("blockIndex");
        return r;
      }(),
  };
  for (const json& r : refused) EXPECT_EQ(documents("proof", r), invalid) << r.dump();
  EXPECT_EQ(documents("proof", nullptr), invalid);
  // A page with no stored row gets the storage message instead of the usual refusal, even though
  // the request is well formed.
  EXPECT_EQ(documents("proof", with(request, {{"page", 1}})),
            "Storage: Impossible d’effectuer cette opération. Réessayez.")
      << "a page never stored";

  // The words of both blocks are unchanged; only the confidence goes from 91.5 to null. The
  // extraction hash covers the whole stored page, so that is enough to end the proof.
  ASSERT_EQ(save(with(page, {{"blocks", {block("Titre"), block("Signal CV+12", {{"method", "ocr"}})}}}))["saved"],
            true);
  EXPECT_EQ(documents("proof", request), invalid) << "saved again with another text";
  store_plan("plan", cites({"plan-a"}), {{"archived", true}});
  EXPECT_EQ(documents("proof", request), invalid) << "no longer cited by an active plan";
}

TEST_F(DocumentsSource, ActionsAreExactAndTheProjectMustBeAllowed) {
  cited_sources({"plan-a"});
  // Actions are compared exactly: another letter case or an empty name is refused.
  for (const char* action : {"Inventory", "list", ""}) EXPECT_EQ(documents(action, nullptr), invalid) << action;
  const std::string forbidden =
      "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente "
      "sont conservées.";
  // answer_text is called directly because documents() always sends the test's own project. The
  // inputs are well formed, so only the project can cause the refusal.
  for (const auto& [action, input] : std::vector<std::pair<std::string, json>>{
           {"inventory", nullptr}, {"search", {{"query", "signal"}}}, {"save", page_of("plan-a", 1, 1)}})
    EXPECT_EQ(answer_text("project_knowledge_documents",
                          {{"projectId", "autre-chantier"}, {"action", action}, {"input", input}}),
              forbidden)
        << action;
}

}  // namespace project_documents_source_test
