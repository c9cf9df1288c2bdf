// The procedure cache store on a migrated database: the cache record, the
// catalogue with its flags, one cached revision per procedure with its
// shared images, and the installation of a new catalogue.
#include "procedure_cache/store.hpp"
#include "procedure_cache/upkeep.hpp"
#include "tests/procedure_cache/first_column.hpp"
#include "tests/procedure_cache/signed_packages.hpp"

#include "startup/database.hpp"
#include "domain/app_error.hpp"

#include <common/hash.hpp>
#include <common/json.hpp>
#include <common/record.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace procedure_cache_store_test {

namespace procedures = reference_protocol::procedures;
using namespace procedure_packages;
using procedure_cache::ImageBytes;

// Expected for several distinct faults: a revision with no item, a malformed record, a malformed
// item, a digest that does not match and an unreadable cached document.
const std::string invalid_copy = "Paquet de mode opératoire invalide. Copie locale conservée.";

// Returns the message of an AppError, or "done" when the work raised nothing, so a missing refusal
// shows up as a plain text mismatch. Exceptions of other types pass through and fail the test.
std::string refusal(const std::function<void()>& work) {
  try {
    work();
  } catch (const domain::AppError& error) {
    return error.message();
  }
  return "done";
}

ImageBytes::mapped_type bytes(std::string_view text) { return {text.begin(), text.end()}; }

/// A revision of `procedure_id` whose blocks show the images of `contents`.
procedures::Document revision(std::string_view procedure_id, std::string_view revision_id,
                              const std::vector<std::string>& contents = {}) {
  json blocks = json::array();
  // Block ids follow the position (i0, i1, ...), while the image is named by the digest of its
  // content. The same content in two revisions therefore names the same image, which the sharing
  // test relies on.
  for (std::size_t i = 0; i < contents.size(); ++i) {
    json figure = block("i" + std::to_string(i), "Figure", "image");
    figure["image"] = {{"sha256", common::sha256_hex(contents[i])}, {"mime", "image/png"}, {"name", "f.png"},
                       {"provenance", "p"}, {"behindText", false}, {"pagePosition", {0, 0}},
                       {"widthPt", 10}, {"heightPt", 10}};
    blocks.push_back(figure);
  }
  return common::from_value<procedures::Document>(document(procedure_id, revision_id, blocks));
}

// The item's sha256 is the digest of the envelope text, the value store compares with the digest
// it is given. A revision can be stored only with the envelope used here.
json item_for(std::string_view revision_id, std::string_view procedure_id, std::string_view envelope) {
  return {{"id", revision_id}, {"state", "published"}, {"sha256", common::sha256_hex(envelope)},
          {"document", {{"procedureId", procedure_id}}}};
}

json catalogue_of(json items) { return {{"checkedAt", "2025-03-01T08:15:00Z"}, {"items", std::move(items)}}; }

class ProcedureCacheStore : public ::testing::Test {
 protected:
  std::vector<std::string> column(const std::string& sql) { return procedure_cache_testing::first_column(db_, sql); }
  // Writes the preferences row directly, replacing an earlier one for the same procedure, with the
  // current time in the third column.
  void open_now(std::string_view procedure_id, bool pinned = false) {
    db_.execute("INSERT OR REPLACE INTO procedure_preferences VALUES(?1,?2,?3)", procedure_id, pinned ? 1 : 0,
                procedure_cache::now_seconds());
  }
  // A SQLite ":memory:" database lives as long as its connection, so each test starts from empty
  // tables.
  sqlite::Connection db_ = startup::open_database(":memory:");
};

// With no record, metadata and catalogue answer with a null date and no items, whereas asking for
// one particular item is refused.
TEST_F(ProcedureCacheStore, AnEmptyCacheReadsAsAnEmptyCatalogue) {
  const json empty = {{"checkedAt", nullptr}, {"items", json::array()}};
  EXPECT_EQ(procedure_cache::metadata(db_), empty);
  EXPECT_EQ(procedure_cache::catalogue(db_), empty);
  EXPECT_EQ(refusal([&] { procedure_cache::item(db_, "rev-1"); }), invalid_copy);
}

TEST_F(ProcedureCacheStore, TheCacheRecordHoldsTheCatalogueAndItsKind) {
  // "extra" is a key the store has no use for: it must survive the round trip. It is given after
  // "items" but written before it, as the stored keys are in sorted order.
  const json catalogue = {{"checkedAt", nullptr}, {"items", json::array()}, {"extra", {1, 2}}};
  procedure_cache::put_catalog(db_, catalogue);
  // In SQL, joining NULL to a text gives NULL, so the "||" before "blob" shows that a null
  // checkedAt is stored as an empty string. The envelope is a blob, hence the cast to read it.
  EXPECT_EQ(column("SELECT CAST(envelope AS TEXT)||'|'||checked_at||'|'||typeof(envelope) FROM procedure_catalog_cache"),
            std::vector<std::string>{R"({"catalog":{"checkedAt":null,"extra":[1,2],"items":[]},)"
                                     R"("kind":"corvantile.procedure-metadata-cache"}||blob)"});
  EXPECT_EQ(procedure_cache::metadata(db_), catalogue);
  // A second put replaces the record: the query after it finds a single row.
  procedure_cache::put_catalog(db_, catalogue_of(json::array()));
  EXPECT_EQ(column("SELECT checked_at FROM procedure_catalog_cache"), std::vector<std::string>{"2025-03-01T08:15:00Z"});
}

TEST_F(ProcedureCacheStore, RecordsOfAnotherFormAreRefused) {
  const Signer signer;
  // Four bad records: one in the older form, one that is not JSON, one whose kind lacks its last
  // letter, and one with "kind" twice. In that last one the second value is right, so a parser
  // that silently keeps the last duplicate would let it through.
  for (const std::string& stored : {legacy_catalogue(signer, json::array()), std::string("pas du JSON"),
                                    std::string(R"({"catalog":{},"kind":"corvantile.procedure-metadata-cach"})"),
                                    std::string(R"({"catalog":{},"kind":"a","kind":"corvantile.procedure-metadata-cache"})")}) {
    db_.execute("INSERT OR REPLACE INTO procedure_catalog_cache VALUES(1,?1,'')", sqlite::Blob(stored.begin(), stored.end()));
    EXPECT_EQ(refusal([&] { procedure_cache::metadata(db_); }), invalid_copy) << stored;
    EXPECT_EQ(refusal([&] { procedure_cache::catalogue(db_); }), invalid_copy) << stored;
  }
}

TEST_F(ProcedureCacheStore, TheCatalogueSaysWhatIsPinnedAndAvailable) {
  const std::string envelope = "enveloppe";
  procedure_cache::put_catalog(db_, catalogue_of(json::array({item_for("rev-1", "proc-1", envelope),
                                                              item_for("rev-2", "proc-2", "autre")})));
  // The catalogue has to be put first, since store checks the envelope's digest against the
  // revision's item. Only rev-1 is stored, so it alone becomes available; proc-2 is pinned without
  // being cached.
  procedure_cache::store(db_, "rev-1", envelope, common::sha256_hex(envelope), revision("proc-1", "rev-1"), {});
  db_.execute("INSERT INTO procedure_preferences VALUES('proc-2',1,0)");
  const json listed = procedure_cache::catalogue(db_);
  EXPECT_EQ(listed["items"][0]["available"], true);
  EXPECT_EQ(listed["items"][0]["pinned"], false) << "no preferences row";
  EXPECT_EQ(listed["items"][1]["available"], false);
  EXPECT_EQ(listed["items"][1]["pinned"], true);
  EXPECT_EQ(procedure_cache::item(db_, "rev-2")["sha256"], common::sha256_hex("autre"));

  // The first item has no procedureId, the second an id that is a number. put_catalog accepts
  // both; it is the reading that refuses, and one faulty item refuses the whole list although
  // rev-1 beside it is valid.
  for (const json& faulty : {json{{"id", "rev-3"}, {"document", json::object()}},
                             json{{"id", 3}, {"document", {{"procedureId", "proc-3"}}}}}) {
    procedure_cache::put_catalog(db_, catalogue_of(json::array({item_for("rev-1", "proc-1", envelope), faulty})));
    EXPECT_EQ(refusal([&] { procedure_cache::catalogue(db_); }), invalid_copy) << faulty;
  }
}

TEST_F(ProcedureCacheStore, ARevisionReplacesTheProceduresEarlierOneAndSweepsItsImages) {
  const std::string a = "A", b = "B";
  procedure_cache::put_catalog(db_, catalogue_of(json::array({item_for("rev-a", "proc-1", a), item_for("rev-b", "proc-1", b)})));
  // Three images are given but the revision shows two, so "unused" has no reference and the count
  // below is 2, not 3.
  procedure_cache::store(db_, "rev-a", a, common::sha256_hex(a), revision("proc-1", "rev-a", {"shared", "only-a"}),
                         {{common::sha256_hex("shared"), bytes("shared")}, {common::sha256_hex("only-a"), bytes("only-a")},
                          {common::sha256_hex("unused"), bytes("unused")}});
  EXPECT_EQ(column("SELECT count(*) FROM procedure_image_cache"), std::vector<std::string>{"2"})
      << "an image no asset names is swept before the commit";
  // No images are passed: "shared" is already cached from rev-a, and that satisfies the new
  // reference. Both revisions belong to proc-1, so rev-a is dropped, and "only-a" goes with its
  // last reference.
  procedure_cache::store(db_, "rev-b", b, common::sha256_hex(b), revision("proc-1", "rev-b", {"shared"}), {});
  EXPECT_EQ(column("SELECT id FROM procedure_document_cache"), std::vector<std::string>{"rev-b"});
  EXPECT_EQ(column("SELECT revision_id||' '||sha256 FROM procedure_image_refs"),
            std::vector<std::string>{"rev-b " + common::sha256_hex("shared")});
  EXPECT_EQ(column("SELECT sha256 FROM procedure_image_cache"), std::vector<std::string>{common::sha256_hex("shared")});
  EXPECT_EQ(procedure_cache::document(db_, "rev-b"), revision("proc-1", "rev-b", {"shared"}));
  // A revision that is not cached reads as no value, not as a refusal.
  EXPECT_EQ(procedure_cache::document(db_, "rev-a"), std::nullopt);
}

TEST_F(ProcedureCacheStore, AStoreThatFailsWritesNothing) {
  const std::string a = "A";
  procedure_cache::put_catalog(db_, catalogue_of(json::array({item_for("rev-a", "proc-1", a), item_for("rev-b", "proc-1", "B")})));
  procedure_cache::store(db_, "rev-a", a, common::sha256_hex(a), revision("proc-1", "rev-a", {"kept"}),
                         {{common::sha256_hex("kept"), bytes("kept")}});
  // One snapshot of the documents, images and references, each row prefixed by its kind, so a
  // partial write to any of the three tables shows in a single comparison.
  const auto state = [&] {
    return column("SELECT 'doc '||id FROM procedure_document_cache UNION ALL SELECT 'img '||sha256 FROM "
                  "procedure_image_cache UNION ALL SELECT 'ref '||revision_id FROM procedure_image_refs");
  };
  const auto before = state();
  // The digest passed does match the envelope "not B"; what differs is the item of rev-b, which
  // carries the digest of "B".
  EXPECT_EQ(refusal([&] {
              procedure_cache::store(db_, "rev-b", "not B", common::sha256_hex("not B"), revision("proc-1", "rev-b"), {});
            }),
            invalid_copy)
      << "the envelope's digest differs from the item's";
  EXPECT_EQ(refusal([&] {
              procedure_cache::store(db_, "rev-c", "C", common::sha256_hex("C"), revision("proc-1", "rev-c"), {});
            }),
            invalid_copy)
      << "no item carries the revision";
  // Here the digest agrees with the item, so the failure comes from the database and carries
  // another message. rev-b would have replaced rev-a, so the rollback must also leave rev-a and
  // its image in place.
  EXPECT_EQ(refusal([&] {
              procedure_cache::store(db_, "rev-b", "B", common::sha256_hex("B"), revision("proc-1", "rev-b", {"absent"}), {});
            }),
            "Impossible d’effectuer cette opération. Réessayez.")
      << "an image neither given nor cached breaks the foreign key";
  EXPECT_EQ(state(), before);
  EXPECT_EQ(column("PRAGMA foreign_key_check"), std::vector<std::string>{});

  // rev-a is the one row left, so no WHERE is needed. '{}' is valid JSON but not a document: a
  // damaged copy is refused, unlike an absent one.
  db_.execute("UPDATE procedure_document_cache SET document='{}'");
  EXPECT_EQ(refusal([&] { procedure_cache::document(db_, "rev-a"); }), invalid_copy);
}

TEST_F(ProcedureCacheStore, ANewCatalogueDropsWhatItNoLongerNames) {
  procedure_cache::put_catalog(db_, catalogue_of(json::array({item_for("rev-1", "proc-1", "1"), item_for("rev-2", "proc-2", "2")})));
  procedure_cache::store(db_, "rev-1", "1", common::sha256_hex("1"), revision("proc-1", "rev-1", {"one"}),
                         {{common::sha256_hex("one"), bytes("one")}});
  procedure_cache::store(db_, "rev-2", "2", common::sha256_hex("2"), revision("proc-2", "rev-2"), {});
  // Both procedures are pinned, to show that a pin does not keep a procedure the new catalogue
  // leaves out.
  open_now("proc-1", true);
  open_now("proc-2", true);

  // rev-x has neither a document nor a digest, yet apply_catalog accepts it and stores the
  // catalogue unchanged.
  const json narrower = catalogue_of(json::array({item_for("rev-2", "proc-2", "2"), json{{"id", "rev-x"}}}));
  procedure_cache::apply_catalog(db_, narrower);
  EXPECT_EQ(procedure_cache::metadata(db_), narrower);
  EXPECT_EQ(column("SELECT id FROM procedure_document_cache"), std::vector<std::string>{"rev-2"});
  EXPECT_EQ(column("SELECT procedure_id FROM procedure_preferences"), std::vector<std::string>{"proc-2"})
      << "the pin of a procedure no longer named goes";
  // "one" was shown by rev-1 alone and rev-2 has no images, so nothing remains.
  EXPECT_EQ(column("SELECT count(*) FROM procedure_image_cache"), std::vector<std::string>{"0"});

  // "items" is a text instead of a list. Both the earlier record and the cached rev-2 must still
  // be there after the refusal.
  EXPECT_EQ(refusal([&] { procedure_cache::apply_catalog(db_, {{"checkedAt", nullptr}, {"items", "none"}}); }),
            invalid_copy);
  EXPECT_EQ(procedure_cache::metadata(db_), narrower) << "the refusal rolled the record back";
  EXPECT_EQ(column("SELECT id FROM procedure_document_cache"), std::vector<std::string>{"rev-2"});
}

}  // namespace procedure_cache_store_test
