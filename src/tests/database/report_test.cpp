// The size report at the end of the opening: its lines read back as JSON,
// the once-per-version table scan and its marker, the growth warning's
// thresholds, and the failures that end it without failing the opening.
#include "database/maintenance.hpp"

#include "startup/database.hpp"
#include "domain/log.hpp"
#include "domain/version.hpp"
#include "tests/database/fixture.hpp"
#include "tests/database/event_lines.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace report_test {

namespace fs = std::filesystem;
namespace maintenance = database::maintenance;
using namespace std::chrono_literals;
using database_testing::apply_versions;
using database_testing::LogCapture;
using database_testing::TempFolder;
using maintenance_testing::event_names;
using maintenance_testing::events_named;
using testing::ElementsAre;

const std::string marker = "storage-report-" + std::string(domain::application_version());

// CORVANTILE_STORAGE_REPORT set (or unset) while it lives.
class ReportVariable {
 public:
  explicit ReportVariable(const char* value) {
    if (value)
      ::setenv("CORVANTILE_STORAGE_REPORT", value, 1);
    else
      ::unsetenv("CORVANTILE_STORAGE_REPORT");
  }
  ~ReportVariable() { ::unsetenv("CORVANTILE_STORAGE_REPORT"); }
};

// A small database with local_maintenance, as start-up maintenance leaves it.
sqlite::Connection maintained(const std::string& path = ":memory:") {
  auto db = sqlite::Connection::open(path);
  db.execute_batch(
      "CREATE TABLE IF NOT EXISTS local_maintenance(name TEXT PRIMARY KEY, done_at TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS geo_sources(id TEXT PRIMARY KEY, project_id TEXT, name TEXT, sha256 TEXT, "
      "kind TEXT, bytes BLOB);");
  return db;
}

std::optional<std::string> marker_time(const sqlite::Connection& db) {
  return db.query_optional_text("SELECT done_at FROM local_maintenance WHERE name=?1", marker);
}

TEST(SizeReport, FirstOpeningOfAVersionScansTheTablesThenOnlyTheOpenLine) {
  ReportVariable unset(nullptr);
  TempFolder folder;
  const std::string path = (folder.path() / "corvantile.sqlite").string();
  {
    LogCapture log(maintenance::log_target);
    auto db = startup::open_database(path);
    EXPECT_THAT(event_names(log), ElementsAre("storage_open", "storage_tables"));

    const auto open = events_named(log, "storage_open").at(0);
    EXPECT_EQ(open.level, spdlog::level::info);
    EXPECT_EQ(open.json.size(), 7u);
    EXPECT_EQ(open.json["fileBytes"], db.query_int("PRAGMA page_count") * db.query_int("PRAGMA page_size"));
    EXPECT_EQ(open.json["freeBytes"], db.query_int("PRAGMA freelist_count") * db.query_int("PRAGMA page_size"));
    EXPECT_EQ(open.json["geoDuplicateBytesKept"], 0);
    EXPECT_EQ(open.json["geoDuplicateCopiesKept"], 0);
    EXPECT_EQ(open.json["geoDuplicatesCleanedAt"],
              *db.query_optional_text("SELECT done_at FROM local_maintenance WHERE name='geo-source-duplicates-1'"));
    EXPECT_TRUE(open.json["openMs"].is_number_unsigned());

    const auto tables = events_named(log, "storage_tables").at(0);
    EXPECT_EQ(tables.level, spdlog::level::info);
    EXPECT_EQ(tables.json.size(), 4u);
    EXPECT_EQ(tables.json["version"], domain::application_version());
    EXPECT_TRUE(tables.json["scanMs"].is_number_unsigned());
    const auto& sizes = tables.json["bytes"];
    ASSERT_EQ(sizes.size(), 25u);  // the schema has far more tables and indexes
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(sizes[i].size(), 2u);
      EXPECT_TRUE(sizes[i]["name"].is_string());
      EXPECT_GT(sizes[i]["bytes"].get<std::int64_t>(), 0);
      if (i > 0) {
        EXPECT_LE(sizes[i]["bytes"], sizes[i - 1]["bytes"]);
      }
    }
    EXPECT_TRUE(marker_time(db));
  }
  LogCapture log(maintenance::log_target);
  auto db = startup::open_database(path);
  EXPECT_THAT(event_names(log), ElementsAre("storage_open"));
}

TEST(SizeReport, ListsEveryTableAndIndexOfASmallDatabase) {
  ReportVariable unset(nullptr);
  auto db = maintained();
  db.execute_batch("CREATE TABLE big(b); CREATE INDEX big_b ON big(b); INSERT INTO big VALUES (zeroblob(100000));");
  LogCapture log(maintenance::log_target);
  maintenance::report(db, 1ms);
  const auto tables = events_named(log, "storage_tables");
  ASSERT_EQ(tables.size(), 1u);
  std::vector<std::string> names;
  for (const auto& entry : tables[0].json["bytes"]) names.push_back(entry["name"]);
  // The internal schema table, the tables and the index of each primary key.
  EXPECT_THAT(names, testing::UnorderedElementsAre("sqlite_schema", "local_maintenance",
                                                   "sqlite_autoindex_local_maintenance_1", "geo_sources",
                                                   "sqlite_autoindex_geo_sources_1", "big", "big_b"));
}

// Only the exact value "1" scans again once the marker exists, and the scan
// then replaces the marker's time.
TEST(SizeReport, OnlyTheExactValueOneForcesTheScan) {
  struct Case {
    const char* value;
    bool scanned;
  };
  for (const Case c : {Case{"1", true}, Case{nullptr, false}, Case{"", false}, Case{"true", false},
                       Case{"01", false}, Case{" 1", false}, Case{"1 ", false}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ReportVariable variable(c.value);
    auto db = maintained();
    db.execute("INSERT INTO local_maintenance VALUES(?1,'2020-01-01T00:00:00+00:00')", marker);
    LogCapture log(maintenance::log_target);
    maintenance::report(db, 1ms);
    EXPECT_EQ(events_named(log, "storage_tables").size(), c.scanned ? 1u : 0u);
    EXPECT_EQ(marker_time(db) != "2020-01-01T00:00:00+00:00", c.scanned);
  }
}

// A database file whose page count is read from its length: a small
// database grown to `pages` pages as a sparse file.
std::string database_of_pages(const fs::path& folder, int page_size, std::int64_t pages) {
  const std::string path = (folder / "large.sqlite").string();
  {
    auto db = sqlite::Connection::open(path);
    db.execute_batch(fmt::format("PRAGMA page_size={}; VACUUM;", page_size));
    auto maintained_db = maintained(path);
    maintained_db.execute("INSERT INTO local_maintenance VALUES(?1,'t')", marker);
  }
  const int file = ::open(path.c_str(), O_RDWR);
  EXPECT_GE(file, 0);
  EXPECT_EQ(::ftruncate(file, static_cast<off_t>(page_size) * pages), 0);
  // A "version-valid-for" number other than the change counter makes SQLite
  // take the page count from the file's length.
  const unsigned char stale[4] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(::pwrite(file, stale, sizeof stale, 92), 4);
  ::close(file);
  return path;
}

TEST(SizeReport, GrowthWarningAboveOneGigabyteOrFiveSeconds) {
  ReportVariable unset(nullptr);
  struct Case {
    const char* name;
    int page_size;
    std::int64_t pages;
    std::chrono::nanoseconds opening;
    std::int64_t open_ms;
    bool warned;
  };
  const std::vector<Case> cases{
      {"small and quick", 4096, 10, 4999ms, 4999, false},
      {"exactly five seconds", 4096, 10, 5s, 5000, false},
      {"a nanosecond more", 4096, 10, 5s + 1ns, 5000, true},
      {"5.0004 seconds", 4096, 10, 5000400us, 5000, true},
      {"exactly 1,000,000,000 bytes", 512, 1'953'125, 1ms, 1, false},
      {"1,000,001,536 bytes", 4096, 244'141, 1ms, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto db = sqlite::Connection::open(database_of_pages(folder.path(), c.page_size, c.pages));
    LogCapture log(maintenance::log_target);
    maintenance::report(db, c.opening);
    const auto open = events_named(log, "storage_open");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].json["openMs"], c.open_ms);
    EXPECT_EQ(open[0].json["fileBytes"], c.page_size * c.pages);
    const auto warnings = events_named(log, "storage_growth_warning");
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
    if (!c.warned) continue;
    EXPECT_EQ(warnings[0].level, spdlog::level::warn);
    EXPECT_EQ(warnings[0].json, nlohmann::json::parse(fmt::format(
                                    R"({{"event":"storage_growth_warning","fileBytes":{},"freeBytes":0,"openMs":{},)"
                                    R"("openThresholdMs":5000,"sizeThresholdBytes":1000000000}})",
                                    c.page_size * c.pages, c.open_ms)));
  }
}

TEST(SizeReport, CountsSurplusGeoSourceCopiesAtTheirLargestSize) {
  ReportVariable unset(nullptr);
  struct Case {
    const char* name;
    std::string setup;
    std::int64_t copies, bytes;
  };
  const std::string three_copies =
      "INSERT INTO geo_sources VALUES ('a','p','n','h','pdf',zeroblob(2000000)),"
      "('b','p','n','h','pdf',zeroblob(2000000)),('c','p','n','h','pdf',zeroblob(2000000));";
  const std::vector<Case> cases{
      {"no duplicates", "INSERT INTO geo_sources VALUES ('a','p','n','h','pdf',X'00'),('b','p','n','h','png',X'00');",
       0, 0},
      {"three copies of 2,000,000 bytes", three_copies, 2, 4'000'000},
      {"a smaller copy counts at the group's largest size",
       "INSERT INTO geo_sources VALUES ('a','p','n','h','pdf',zeroblob(10)),('b','p','n','h','pdf',zeroblob(30));"
       "INSERT INTO geo_sources VALUES ('c','q','n','h','pdf',zeroblob(5)),('d','q','n','h','pdf',zeroblob(5)),"
       "('e','q','n','h','pdf',zeroblob(5));",
       3, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = maintained();
    db.execute_batch(c.setup);
    db.execute("INSERT INTO local_maintenance VALUES('geo-source-duplicates-1','2024-01-02T03:04:05.5+00:00')");
    LogCapture log(maintenance::log_target);
    maintenance::report(db, 1ms);
    const auto open = events_named(log, "storage_open").at(0);
    EXPECT_EQ(open.json["geoDuplicateCopiesKept"], c.copies);
    EXPECT_EQ(open.json["geoDuplicateBytesKept"], c.bytes);
    EXPECT_EQ(open.json["geoDuplicatesCleanedAt"], "2024-01-02T03:04:05.5+00:00");
  }
}

// Each failing step ends the report with one "storage_report_error"; what
// was logged before stays, no marker is saved, nothing is thrown.
TEST(SizeReport, AFailedStepIsLoggedOnceAndEndsTheReport) {
  ReportVariable unset(nullptr);
  struct Case {
    const char* name;
    std::function<void(sqlite::Connection&)> setup;
    const char* step;
    nlohmann::json error;
    nlohmann::json sqlite_code;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {"no local_maintenance table", [](sqlite::Connection& db) { db.execute_batch("DROP TABLE local_maintenance"); },
       "maintenance_marker", "no such table: local_maintenance", "Unknown", {"storage_report_error"}},
      {"a marker time that is not text",
       [](sqlite::Connection& db) {
         db.execute_batch("INSERT INTO local_maintenance VALUES('geo-source-duplicates-1',X'37')");
       },
       "maintenance_marker", "column 0 (done_at) holds a blob, not text", nullptr, {"storage_report_error"}},
      {"no geo_sources table", [](sqlite::Connection& db) { db.execute_batch("DROP TABLE geo_sources"); },
       "geo_duplicates", "no such table: geo_sources", "Unknown", {"storage_report_error"}},
      {"dbstat refused",
       [](sqlite::Connection& db) {
         sqlite3_set_authorizer(
             db.handle(),
             [](void*, int action, const char* table, const char*, const char*, const char*) {
               return action == SQLITE_READ && table && std::string_view(table) == "dbstat" ? SQLITE_DENY : SQLITE_OK;
             },
             nullptr);
       },
       "table_scan", "access to dbstat.name is prohibited", "AuthorizationForStatementDenied",
       {"storage_open", "storage_report_error"}},
      {"a table size that is not an integer",
       [](sqlite::Connection& db) { db.execute_batch("CREATE TABLE dbstat(name, pgsize); INSERT INTO dbstat VALUES('t','x')"); },
       "table_scan", "column 1 (sum(pgsize)) holds a real, not an integer", nullptr,
       {"storage_open", "storage_report_error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = maintained();
    c.setup(db);
    for (int opening = 0; opening < 2; ++opening) {
      LogCapture log(maintenance::log_target);
      EXPECT_NO_THROW(maintenance::report(db, 1ms));
      EXPECT_EQ(event_names(log), c.lines);
      const auto failures = events_named(log, "storage_report_error");
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_EQ(failures[0].level, spdlog::level::warn);
      EXPECT_EQ(failures[0].json, (nlohmann::json{{"error", c.error},
                                                  {"event", "storage_report_error"},
                                                  {"sqliteCode", c.sqlite_code},
                                                  {"step", c.step},
                                                  {"version", domain::application_version()}}));
    }
    sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
    if (db.query_int("SELECT count(*) FROM sqlite_master WHERE name='local_maintenance'") == 1) {
      EXPECT_FALSE(marker_time(db));
    }
  }
}

TEST(SizeReport, ScansAndSavesTheMarkerWithInformationLinesOff) {
  ReportVariable unset(nullptr);
  auto db = maintained();
  LogCapture log(maintenance::log_target);
  domain::logger(maintenance::log_target)->set_level(spdlog::level::warn);
  maintenance::report(db, 6s);
  EXPECT_THAT(event_names(log), ElementsAre("storage_growth_warning"));
  EXPECT_TRUE(marker_time(db));
}

TEST(SizeReport, AnInMemoryDatabaseScansAtEveryOpening) {
  ReportVariable unset(nullptr);
  for (int opening = 0; opening < 2; ++opening) {
    LogCapture log(maintenance::log_target);
    auto db = startup::open_database(":memory:");
    EXPECT_THAT(event_names(log), ElementsAre("storage_open", "storage_tables"));
  }
}

}  // namespace report_test
