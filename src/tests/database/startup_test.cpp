// Start-up maintenance as database::open runs it: the pruning of migration
// backups (keeping two) and the size report after it, in that order.
#include "database/maintenance.hpp"
#include "startup/database.hpp"
#include "tests/database/fixture.hpp"
#include "tests/database/event_lines.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace startup_test {

namespace fs = std::filesystem;
using database_testing::LogCapture;
using database_testing::TempFolder;
using maintenance_testing::event_names;
using maintenance_testing::events_named;

TEST(StartupMaintenance, OpeningAnOlderDatabaseKeepsTwoBackupsThenReports) {
  TempFolder folder;
  const std::string path = database_testing::database_at(folder.path(), 45);
  const fs::path backups = folder.path() / "migration-backups";
  fs::create_directories(backups);
  const std::string id = "-7d444840-9dc0-41ab-9f7c-0c6a5e0f6a11";
  // Three old backups of 100 bytes each, plus a side file of 6 bytes that belongs to the oldest.
  for (const char* version : {"10", "11", "12"})
    std::ofstream(backups / ("before-v" + std::string(version) + id + ".sqlite")) << std::string(100, 'b');
  std::ofstream(backups / ("before-v10" + id + ".sqlite-wal")) << "walwal";

  // Both captures must exist before the database is opened, because the events are written during
  // that call.
  LogCapture database_log("corvantile_studio_lib::database");
  LogCapture log(database::maintenance::log_target);
  auto db = startup::open_database(path);

  EXPECT_THAT(event_names(database_log), testing::ElementsAre("history_compressed"));
  EXPECT_THAT(event_names(log), testing::ElementsAre("migration_backups_pruned", "storage_open", "storage_tables"));
  const auto pruned = events_named(log, "migration_backups_pruned").at(0).json;
  // Version 10 with its side file and version 11 are removed: 100 + 6 + 100 = 206 bytes. The two
  // kept are version 12 and the backup made by this opening.
  EXPECT_EQ(pruned, nlohmann::json::parse(R"({"bytes":206,"event":"migration_backups_pruned","kept":2})"));

  std::vector<std::string> left;
  // The side file has the extension .sqlite-wal, so it is not counted here and is checked on its
  // own at the end.
  for (const auto& entry : fs::directory_iterator(backups))
    if (entry.path().extension() == ".sqlite") left.push_back(entry.path().filename().string());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_THAT(left, testing::Contains("before-v12" + id + ".sqlite"));
  // The rest of the new backup's name is not known beforehand, so only its prefix is compared.
  EXPECT_THAT(left, testing::Contains(testing::StartsWith("before-v60-")));
  EXPECT_FALSE(fs::exists(backups / ("before-v10" + id + ".sqlite-wal")));
}

}  // namespace startup_test
