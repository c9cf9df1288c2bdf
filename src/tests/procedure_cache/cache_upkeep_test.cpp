// The procedure cache upkeep: retention of documents, source PDFs and
// images, migration of the earlier list forms, refused forms, and the one
// report line.
#include "procedure_cache/store.hpp"
#include "procedure_cache/upkeep.hpp"
#include "tests/database/fixture.hpp"
#include "tests/database/event_lines.hpp"
#include "tests/procedure_cache/first_column.hpp"
#include "tests/procedure_cache/signed_packages.hpp"

#include "startup/database.hpp"
#include "domain/app_error.hpp"

#include <common/hash.hpp>
#include <common/json.hpp>
#include <common/record.hpp>
#include <reference_protocol/procedure_assets.hpp>

#include <gtest/gtest.h>

#include <string>

namespace procedure_cache_upkeep_test {

namespace procedures = reference_protocol::procedures;
using namespace procedure_packages;

// Fixture over a fresh in-memory database for each test. startup::open_database already runs the
// upkeep once, on empty tables, so the tests fill the tables afterwards and start their log
// capture just before the run they want to observe.
class ProcedureCacheUpkeep : public ::testing::Test {
 protected:
  std::vector<std::string> column(const std::string& sql) { return procedure_cache_testing::first_column(db_, sql); }
  /// A cached revision of `procedure_id` whose document names `source`.
  void cache(const std::string& procedure_id, const std::optional<std::string>& source = std::nullopt) {
    // The revision id is derived from the procedure id, so procedure "kept" is stored as
    // "rev-kept". The envelope column gets one placeholder byte: retention is decided here from
    // the document text and the preferences, without opening the package.
    json text = document(procedure_id, "rev-" + procedure_id);
    if (source) text["source"] = {{"sha256", *source}, {"pages", 1}, {"name", "s.pdf"}};
    db_.execute("INSERT INTO procedure_document_cache VALUES(?1,?2,x'00',?3)", "rev-" + procedure_id, procedure_id,
                common::write_json(text));
  }
  // The digest is stored as given, not computed from the bytes, so a test can use readable digests
  // such as sixty-four times 'a'.
  void keep_source(const std::string& sha256) {
    db_.execute("INSERT INTO procedure_source_cache VALUES(?1,x'255044462d')", sha256);
  }
  // Writes the raw bytes into the single catalogue row, id 1, without going through put_catalog,
  // so that earlier or unreadable forms can be planted. checked_at starts empty, which lets a test
  // see the migration fill it in.
  void store_row(const std::string& stored) {
    db_.execute("INSERT OR REPLACE INTO procedure_catalog_cache VALUES(1,?1,'')", sqlite::Blob(stored.begin(), stored.end()));
  }
  sqlite::Connection db_ = startup::open_database(":memory:");
  // Fixed instant handed to gc so that ages are exact to the second. maintain takes no instant, so
  // the tests that call it use procedures without a preferences row, whose fate does not depend on
  // the time.
  const std::int64_t now_ = 1'750'000'000;
};

// Seventy-two hours are 72 * 3,600 = 259,200 seconds, and the limit itself is outside: opened
// 259,200 seconds ago goes, 259,199 stays. A pin outweighs any age, and a procedure without
// preferences counts as never opened and goes.
TEST_F(ProcedureCacheUpkeep, KeepsWhatIsPinnedOrOpenedWithinSeventyTwoHours) {
  const struct {
    std::string procedure;
    std::optional<std::int64_t> opened_ago;  // none: no preferences row
    bool pinned;
    bool kept;
  } cases[] = {
      {"opened-259200", 259'200, false, false}, {"opened-259199", 259'199, false, true},
      {"pinned-long-ago", 10'000'000, true, true}, {"never-opened", std::nullopt, false, false},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    cache(c.procedure);
    if (c.opened_ago)
      db_.execute("INSERT INTO procedure_preferences VALUES(?1,?2,?3)", c.procedure, c.pinned ? 1 : 0, now_ - *c.opened_ago);
    // Filled in insertion order, which is the order the query below restores through rowid.
    if (c.kept) expected.push_back(c.procedure);
  }
  procedure_cache::gc(db_, now_);
  EXPECT_EQ(column("SELECT procedure_id FROM procedure_document_cache ORDER BY rowid"), expected);
}

// Four sources, two survivors. The one named by "gone" had a document when gc began, so documents
// must be collected before the sources are weighed; in the other order it would survive this run.
TEST_F(ProcedureCacheUpkeep, ASourcePdfStaysWhileADocumentOrASessionNamesIt) {
  const std::string cached(64, 'a'), in_session(64, 'b'), orphan(64, 'c'), of_collected(64, 'd');
  for (const auto& digest : {cached, in_session, orphan, of_collected}) keep_source(digest);
  cache("kept", cached);
  // Pinned with a last opening of 0: the pin alone keeps the document, and through it its source.
  db_.execute("INSERT INTO procedure_preferences VALUES('kept',1,0)");
  cache("collected", in_session);  // its document goes, the session keeps its source
  cache("gone", of_collected);
  // The project names this user as its creator and the session names the project, so the three
  // rows are inserted in that order.
  db_.execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
              "VALUES ('u','A','B','ab','x','admin','t')");
  db_.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
              "VALUES('p','Chantier','1','active','{}','u','t','t')");
  // The session's JSON holds nothing but document.source.sha256, the one path by which the source
  // can be found to be in use.
  db_.execute("INSERT INTO procedure_sessions VALUES('s','p',1,?1,'t')",
              common::write_json(json{{"document", {{"source", {{"sha256", in_session}}}}}}));
  procedure_cache::gc(db_, now_);
  EXPECT_EQ(column("SELECT sha256 FROM procedure_source_cache ORDER BY sha256"), (std::vector<std::string>{cached, in_session}));
}

TEST_F(ProcedureCacheUpkeep, MigratesALegacyCatalogueToItsPublishedSummaries) {
  const Signer signer;
  // Makes the signer's key the documentary key while this object lives; maintain takes no key, so
  // without it the signatures would be refused and the row removed instead of migrated.
  const SignerKey installed(signer);
  const json published = document("proc-1", "rev-1");
  store_row(legacy_catalogue(signer, json::array({legacy_item(signer, published),
                                                  legacy_item(signer, document("proc-2", "rev-2"), "superseded"),
                                                  legacy_item(signer, document("proc-3", "rev-3"), "withdrawn")})));
  // Started after the database was opened and the row planted, so the single report expected below
  // is the one from this maintain call.
  const database_testing::LogCapture log(procedure_cache::log_target);
  procedure_cache::maintain(db_);

  const json catalogue = procedure_cache::metadata(db_);
  // The superseded and withdrawn revisions are left out; one item out of three remains.
  ASSERT_EQ(catalogue["items"].size(), 1U);
  // The expected summary comes from the library's own reduction of the typed document, so this
  // checks that the migration stores that same form.
  const json summary =
      reference_protocol::procedure_assets::metadata(common::from_value<procedures::Document>(published));
  EXPECT_EQ(catalogue["items"][0],
            (json{{"id", "rev-1"}, {"state", "published"}, {"document", summary}, {"legacy", true}, {"sourceDeleted", false}}));
  EXPECT_EQ(catalogue["checkedAt"], "2025-03-01T08:15:00Z");
  // The instant is kept twice, inside the catalogue and in its own column, and the migration must
  // write both.
  EXPECT_EQ(column("SELECT checked_at FROM procedure_catalog_cache"), std::vector<std::string>{"2025-03-01T08:15:00Z"});
  // The legacy item carried a whole signed document, yet none is moved to the document cache:
  // after a migration the document has to be fetched again.
  EXPECT_EQ(column("SELECT count(*) FROM procedure_document_cache"), std::vector<std::string>{"0"});
  const auto reports = maintenance_testing::events(log);
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0].level, spdlog::level::info);
  EXPECT_EQ(reports[0].json["event"], "procedure_cache_maintenance");
  EXPECT_EQ(reports[0].json["migrated"], true);
  EXPECT_EQ(reports[0].json["documents"], 0);
  EXPECT_GT(reports[0].json["beforeBytes"].get<std::int64_t>(), 0);
  // Pins the number of members in the report, so adding or removing one has to be reflected here.
  EXPECT_EQ(reports[0].json.size(), 6U);
}

TEST_F(ProcedureCacheUpkeep, MigratesAnEarlierManifestInItsWrapper) {
  const Signer signer;
  const SignerKey installed(signer);
  store_row(wrapper(signer, {document("proc-1", "rev-1"), document("proc-2", "rev-2")}));
  procedure_cache::maintain(db_);
  const json catalogue = procedure_cache::metadata(db_);
  ASSERT_EQ(catalogue["items"].size(), 2U);
  EXPECT_EQ(catalogue["items"][1]["document"]["procedureId"], "proc-2");
  // The summary keeps the sections member but empties it, so a reader can rely on an array being
  // there.
  EXPECT_EQ(catalogue["items"][1]["document"]["sections"], json::array());
}

TEST_F(ProcedureCacheUpkeep, WithoutAnEarlierFormTheRecordIsNotRewritten) {
  procedure_cache::put_catalog(db_, {{"checkedAt", nullptr}, {"items", json::array()}});
  // A marker that no catalogue would produce. Any rewrite of the row would replace it, so finding
  // it again proves the record was left alone.
  db_.execute("UPDATE procedure_catalog_cache SET checked_at='marque'");
  cache("collected");
  const database_testing::LogCapture log(procedure_cache::log_target);
  procedure_cache::maintain(db_);
  EXPECT_EQ(column("SELECT checked_at FROM procedure_catalog_cache"), std::vector<std::string>{"marque"});
  const auto reports = maintenance_testing::events(log);
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0].json["migrated"], false);
  EXPECT_EQ(reports[0].json["documents"], 0) << "collected in the same run";
}

// A stored form that no longer decodes would stop every opening for good:
// it is logged and deleted, and the next synchronisation brings a catalogue.
TEST_F(ProcedureCacheUpkeep, AnEarlierFormThatNoLongerDecodesIsDroppedNotFatal) {
  const Signer signer, stranger(9);
  const SignerKey installed(signer);
  const std::string other_kind = R"({"kind":1})";
  // Three ways to fail: a well-formed list signed by a key that is not installed, text that is not
  // JSON, and JSON that matches neither earlier form.
  for (const std::string& stored : {legacy_catalogue(stranger, json::array()), std::string("pas du JSON"), other_kind}) {
    store_row(stored);
    cache("collected");
    // A new capture in each pass, so the count of two records below concerns this stored form
    // alone.
    const database_testing::LogCapture log(procedure_cache::log_target);
    procedure_cache::maintain(db_);
    EXPECT_EQ(column("SELECT count(*) FROM procedure_catalog_cache"), std::vector<std::string>{"0"}) << stored;
    // Collection still runs after the refusal: a bad catalogue does not hold back the rest of the
    // upkeep.
    EXPECT_EQ(column("SELECT count(*) FROM procedure_document_cache"), std::vector<std::string>{"0"}) << stored;
    // The raw records are read because the warning precedes the maintenance report and order
    // matters here.
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2U) << stored;
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    EXPECT_EQ(records[0].message, "Earlier procedure cache refused and removed: Paquet de modes opératoires "
                                  "invalide. Cache précédent conservé.");
    EXPECT_EQ(maintenance_testing::events(log).at(0).json["migrated"], false);
  }
}

TEST_F(ProcedureCacheUpkeep, TheOpeningRunsTheUpkeep) {
  const database_testing::TempFolder folder;
  const std::string path = (folder.path() / "cache.sqlite").string();
  {
    // Closed at the end of this block, so the second opening finds a file with the row already in
    // it. The upkeep of this first opening ran before the insertion and could not collect it.
    sqlite::Connection first = startup::open_database(path);
    first.execute("INSERT INTO procedure_document_cache VALUES('rev-x','proc-x',x'00','{}')");
  }
  // Begins after the first opening; otherwise two maintenance events would be captured instead of
  // one.
  const database_testing::LogCapture log(procedure_cache::log_target);
  sqlite::Connection reopened = startup::open_database(path);
  EXPECT_EQ(reopened.query_int("SELECT count(*) FROM procedure_document_cache"), 0);
  EXPECT_EQ(maintenance_testing::event_names(log), std::vector<std::string>{"procedure_cache_maintenance"});
}

}  // namespace procedure_cache_upkeep_test
