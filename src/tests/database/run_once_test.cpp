// The one-time purge of duplicate geo sources with its marker, and the
// compaction check that follows it.
#include "database/maintenance.hpp"

#include "domain/app_error.hpp"
#include "geo/sources.hpp"
#include "tests/database/fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace run_once_test {

using database_testing::apply_versions;
using database_testing::LogCapture;
using domain::AppError;
namespace maintenance = database::maintenance;

// An empty database at the last schema version, without local_maintenance.
sqlite::Connection migrated() {
  // The database lives in memory and vanishes with the connection, so each call gives a test its
  // own store. The last argument keeps the seed rows out.
  auto db = sqlite::Connection::open(":memory:");
  apply_versions(db, 60, false);
  return db;
}

// Sorted by id, so the result can be compared with a plain list whatever order the rows were
// inserted or deleted in.
std::vector<std::string> source_ids(const sqlite::Connection& db) {
  std::vector<std::string> ids;
  auto statement = db.prepare("SELECT id FROM geo_sources ORDER BY id");
  while (statement.step()) ids.push_back(statement.column_text(0));
  return ids;
}

// Copies of one file (project p-1, hash h, kind pdf) under the given ids.
std::string copies(std::initializer_list<const char*> ids) {
  // The rows differ in their id alone. Project, hash and kind are equal, so together they form one
  // group of duplicates.
  std::string sql;
  for (const char* id : ids) sql += fmt::format("INSERT INTO geo_sources VALUES ('{}','p-1','plan.pdf','h','pdf',X'25');", id);
  return sql;
}

// `kept` must be written in ascending order, because it is compared with the sorted list from
// source_ids.
struct PurgeCase {
  const char* name;
  std::string setup;
  std::vector<std::string> kept;
};

TEST(DuplicateGeoSourcePurge, KeepsTheCitedCopiesOrElseTheLowestId) {
  // A citation may sit in several tables, and each gets its own case. In the second case b is
  // named in a plan's JSON and c is referred to by a chunk row, so both stay, and a goes although
  // it is the lowest id.
  const std::vector<PurgeCase> cases{
      {"none cited: the lowest id stays", copies({"b1", "a1", "b0"}), {"a1"}},
      {"the cited copies stay, not the lowest id",
       copies({"a", "b", "c"}) + R"(INSERT INTO geo_plans VALUES ('gp','p-1',1,'{"sources":["b"]}','t');
                                    INSERT INTO geo_source_chunks VALUES ('p-1','c',0,'{}');)",
       {"b", "c"}},
      {"an id without quotes on both sides is no citation",
       copies({"a1", "a2"}) + R"(INSERT INTO geo_plans VALUES ('gp','p-1',1,'{"name":"a2 bis","alt":"xa2"}','t');)",
       {"a1"}},
      {"all cited: none is lost",
       copies({"a", "b"}) + R"(INSERT INTO geo_plans VALUES ('gp','p-1',1,'["a","b"]','t');)", {"a", "b"}},
      {"another kind is no duplicate",
       "INSERT INTO geo_sources VALUES ('a','p-1','plan.pdf','h','pdf',X'25');"
       "INSERT INTO geo_sources VALUES ('b','p-1','plan.png','h','png',X'25');",
       {"a", "b"}},
      {"another project is no duplicate",
       "INSERT INTO geo_sources VALUES ('a','p-1','plan.pdf','h','pdf',X'25');"
       "INSERT INTO geo_sources VALUES ('b','p-2','plan.pdf','h','pdf',X'25');",
       {"a", "b"}},
      {"cited by a plan history entry",
       copies({"s1", "s2"}) +
           R"(INSERT INTO geo_plan_history VALUES ('op','gp',1,'u','{"sources":["s2"]}','t');)",
       {"s2"}},
      {"cited by a project document",
       copies({"s1", "s2"}) + R"(INSERT INTO project_documents VALUES ('d','p-1',1,'{"geo":"s2"}','t');)", {"s2"}},
      {"cited by a sync base",
       copies({"s1", "s2"}) + R"(INSERT INTO sync_bases VALUES ('geo_plan','gp','{"source":"s2"}');)", {"s2"}},
      {"cited by an outbox request, beside an entry without base",
       copies({"s1", "s2"}) +
           R"(INSERT INTO sync_outbox VALUES (NULL,'o1','gp','p-1','geo_plan','{"source":"s2"}',NULL,'pending',NULL,'t');)",
       {"s2"}},
      {"cited by an outbox base",
       copies({"s1", "s2"}) +
           R"(INSERT INTO sync_outbox VALUES (NULL,'o1','gp','p-1','geo_plan','{}','{"source":"s2"}','pending',NULL,'t');)",
       {"s2"}},
  };
  // Each case needs a fresh database: the marker left by the first run_once would turn the next
  // one into a no-op.
  for (const PurgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = migrated();
    db.execute_batch(c.setup);
    maintenance::run_once(db, geo::purge_duplicate_sources);
    EXPECT_EQ(source_ids(db), c.kept);
  }
}

TEST(DuplicateGeoSourcePurge, RunsOnceAndRecordsItsMarker) {
  // The fraction of a second may be absent or have 3, 6 or 9 digits, and the offset must be
  // spelled +00:00, so a stamp ending in Z does not match.
  const std::regex utc_stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  auto db = migrated();
  db.execute_batch(copies({"a", "b"}));
  maintenance::run_once(db, geo::purge_duplicate_sources);
  EXPECT_EQ(source_ids(db), std::vector<std::string>{"a"});
  const auto done_at = db.query_optional_text("SELECT done_at FROM local_maintenance WHERE name=?1",
                                              maintenance::geo_duplicates_task);
  // Fatal on purpose, since the next line dereferences the value.
  ASSERT_TRUE(done_at);
  EXPECT_TRUE(std::regex_match(*done_at, utc_stamp)) << *done_at;
  EXPECT_EQ(db.query_int("SELECT count(*) FROM local_maintenance"), 1);

  // This row duplicates a, so a second purge would remove it. Its survival below shows that the
  // marker stopped the task.
  db.execute_batch(copies({"c"}));
  maintenance::run_once(db, geo::purge_duplicate_sources);
  EXPECT_EQ(source_ids(db), (std::vector<std::string>{"a", "c"}));
  // The first stamp stays as it was, so a skipped run does not rewrite the marker.
  EXPECT_EQ(db.query_optional_text("SELECT done_at FROM local_maintenance WHERE name=?1",
                                   maintenance::geo_duplicates_task),
            done_at);
}

// A failure part-way (here an id stored as a blob in the second group,
// after the first group's deletion) keeps every copy and writes no marker.
TEST(DuplicateGeoSourcePurge, FailureRollsTheWholePurgeBack) {
  auto db = migrated();
  // Hash h groups a and b, hash z groups x and the blob id. The blob stays a blob in a text
  // column, so reading it as text is what fails.
  db.execute_batch(copies({"a", "b"}) +
                   "INSERT INTO geo_sources VALUES ('x','p-1','plan.pdf','z','pdf',X'25');"
                   "INSERT INTO geo_sources VALUES (X'79','p-1','plan.pdf','z','pdf',X'25');");
  LogCapture log("corvantile_studio_lib::domain");
  try {
    maintenance::run_once(db, geo::purge_duplicate_sources);
    // FAIL leaves the test at once, so the checks after the catch are reached only when the purge
    // threw.
    FAIL() << "the purge succeeded";
  } catch (const AppError& error) {
    // The caller gets the general storage message, while the log line holds only the class of the
    // SQLite error.
    EXPECT_EQ(error, AppError::storage("Impossible d’effectuer cette opération. Réessayez."));
  }
  EXPECT_THAT(log.messages(), testing::ElementsAre("SQLite operation failed: other"));
  // Two rows in each of the two groups, so b is back although its deletion had already run.
  EXPECT_EQ(db.query_int("SELECT count(*) FROM geo_sources"), 4);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM local_maintenance"), 0);
  EXPECT_FALSE(db.in_transaction());
}

// Free pages of 64 KiB: `free_pages` of them on the free list, nothing else
// changed. Incremental auto-vacuum trims the list to the exact count.
sqlite::Connection with_free_pages(std::int64_t free_pages, bool purged) {
  auto db = sqlite::Connection::open(":memory:");
  // SQLite settles both settings when the first table is written, so they have to come before the
  // schema scripts.
  db.execute_batch("PRAGMA page_size=65536; PRAGMA auto_vacuum=INCREMENTAL;");
  apply_versions(db, 60, false);
  // Writing the marker by hand makes run_once take the purge for done. The schema scripts do not
  // create this table, so it is created here first.
  if (purged) {
    db.execute_batch("CREATE TABLE IF NOT EXISTS local_maintenance(name TEXT PRIMARY KEY, done_at TEXT NOT NULL);");
    db.execute("INSERT INTO local_maintenance VALUES(?1,'2024-01-01T00:00:00+00:00')", maintenance::geo_duplicates_task);
  }
  // The blob is eight pages larger than needed, so dropping its table frees more pages than asked
  // for. For 1024 pages it takes 1032 * 65536 = 67,633,152 bytes.
  db.execute_batch(fmt::format("CREATE TABLE filler(b BLOB); INSERT INTO filler VALUES (zeroblob({})); DROP TABLE filler;",
                               (free_pages + 8) * 65536));
  const std::int64_t now_free = db.query_int("PRAGMA freelist_count");
  // Releases only the surplus: with 1033 pages free and 1024 wanted, it gives back 9.
  if (now_free > free_pages) db.execute_batch(fmt::format("PRAGMA incremental_vacuum({})", now_free - free_pages));
  // Checks the helper's own promise, since the tests below rest on the exact count.
  EXPECT_EQ(db.query_int("PRAGMA freelist_count"), free_pages);
  return db;
}

TEST(Compaction, RewritesTheFileFrom64MiBFree) {
  struct Case {
    std::int64_t free_pages;
    bool compacted;
  };
  // The two sides of the limit: 1024 pages of 64 KiB are exactly 64 MiB and are compacted, 1023
  // pages are 63.9375 MiB and are left alone.
  for (const Case c : {Case{1023, false}, Case{1024, true}}) {
    SCOPED_TRACE(c.free_pages);
    auto db = with_free_pages(c.free_pages, false);
    maintenance::compact_if_worth(db);
    // VACUUM rebuilds the database without a free list, so zero free pages means that it ran.
    EXPECT_EQ(db.query_int("PRAGMA freelist_count"), c.compacted ? 0 : c.free_pages);
  }
}

TEST(Compaction, FollowsThePurgeOnlyWhenThePurgeRan) {
  struct Case {
    bool purged_before;
    std::int64_t free_pages_after;
  };
  // 1100 pages of 64 KiB: 68.75 MiB free.
  for (const Case c : {Case{true, 1100}, Case{false, 0}}) {
    SCOPED_TRACE(c.purged_before);
    // Both cases start above the limit, so the marker alone decides. Without it the purge runs,
    // finds no sources to delete, and the compaction still follows.
    auto db = with_free_pages(1100, c.purged_before);
    maintenance::run_once(db, geo::purge_duplicate_sources);
    EXPECT_EQ(db.query_int("PRAGMA freelist_count"), c.free_pages_after);
  }
}

TEST(Compaction, AFailingVacuumIsNoFailure) {
  auto db = with_free_pages(1024, false);
  db.execute_batch("BEGIN");  // VACUUM cannot run inside a transaction
  EXPECT_NO_THROW(maintenance::compact_if_worth(db));
  db.execute_batch("COMMIT");
  // The count is unchanged, which shows that the VACUUM really failed and that the call swallowed
  // the error.
  EXPECT_EQ(db.query_int("PRAGMA freelist_count"), 1024);
}

}  // namespace run_once_test
