// The storage clean-up: what it deletes and keeps, the bytes it frees, its
// log line, and its refusal while another holder has the installation lock.
#include "storage/clean.hpp"

#include "database/maintenance.hpp"
#include "domain/app_error.hpp"
#include "domain/log.hpp"
#include "storage/usage.hpp"
#include "tests/database/fixture.hpp"
#include "tests/database/event_lines.hpp"
#include "tests/storage/storage_fixture.hpp"
#include "updates/installation_lock.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace clean_test {

namespace fs = std::filesystem;
using database_testing::LogCapture;
using database_testing::TempFolder;
using domain::AppError;
using maintenance_testing::events_named;
using storage_testing::migration_backup;
using storage_testing::write_file;
using storage_testing::write_text;

const AppError update_running = AppError::validation("Une mise à jour est en cours : réessayez une fois terminée.");
const AppError clean_running = AppError::validation("Un nettoyage est déjà en cours : réessayez une fois terminé.");

std::string uuid(int n) { return fmt::format("00000000-0000-4000-8000-{:012}", n); }

// Every path below `folder`, relative to it.
std::set<std::string> tree(const fs::path& folder) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    paths.insert(entry.path().lexically_relative(folder).string());
  return paths;
}

TEST(StorageClean, DeletesTheOldBackupsAndAnswersTheFreshMeasurement) {
  TempFolder data;
  const fs::path d = data.path();
  const fs::path updates = d / "updates" / "backups";
  const fs::path v10 = migration_backup(d, 10, 1000);
  write_file(fs::path(v10).replace_extension("sqlite-wal"), 5);
  write_file(fs::path(v10).replace_extension("objects") / "ref.pdf", 30);
  migration_backup(d, 11, 2000);
  migration_backup(d, 12, 3000);
  migration_backup(d / "cloud-profiles" / "p1", 7, 40);
  migration_backup(d / "cloud-profiles" / "p1", 8, 50);
  write_file(d / "migration-backups" / "notes.txt", 6);  // not named like a backup
  write_file(updates / uuid(1) / "data.bin", 700);      // no backup.json: disposable
  write_text(updates / uuid(2) / "backup.json", R"({"complete":true,"createdAt":"2024-01-01T00:00:00Z"})");
  write_file(updates / uuid(2) / "data.bin", 800);
  write_text(updates / uuid(3) / "backup.json", R"({"complete":true,"createdAt":"2024-02-01T00:00:00Z"})");
  write_text(updates / uuid(4) / "backup.json", "{not json");
  write_text(updates / uuid(5) / "backup.json", R"({"complete":1})");
  write_file(updates / "not-a-uuid" / "data.bin", 9);
  write_file(d / "corvantile.sqlite", 100);
  write_file(d / "recovery-drafts" / "d.json", 10);

  const auto before = storage::usage(d, std::nullopt);
  EXPECT_EQ(before["backups"], 5);  // v10, v11, p1's v7, and update backups 1 and 2
  const std::uint64_t migration_cleanable = 1000 + 5 + 30 + 2000 + 40;
  const std::uint64_t updates_cleanable = 700 + 800 + 52;
  EXPECT_EQ(before["cleanable"], migration_cleanable + updates_cleanable);

  LogCapture log(storage::clean_log_target);
  LogCapture maintenance_log(database::maintenance::log_target);
  const auto after = storage::clean(d, std::nullopt);

  // The bytes removed: the files' own sizes, a folder's direct entries.
  EXPECT_EQ(after["freed"], migration_cleanable + updates_cleanable);
  EXPECT_EQ(after["backups"], 0);
  EXPECT_EQ(after["cleanable"], 0);
  nlohmann::json without_freed = after;
  without_freed.erase("freed");
  EXPECT_EQ(without_freed, storage::usage(d, std::nullopt));

  EXPECT_EQ(tree(d), (std::set<std::string>{
                         "cloud-profiles",
                         "cloud-profiles/p1",
                         "cloud-profiles/p1/migration-backups",
                         "cloud-profiles/p1/migration-backups/before-v8-0f8e2a3c-5b1d-4c7e-9a6f-000000000008.sqlite",
                         "corvantile.sqlite",
                         "migration-backups",
                         "migration-backups/before-v12-0f8e2a3c-5b1d-4c7e-9a6f-00000000000c.sqlite",
                         "migration-backups/notes.txt",
                         "recovery-drafts",
                         "recovery-drafts/d.json",
                         "updates",
                         "updates/backups",
                         "updates/backups/" + uuid(3),
                         "updates/backups/" + uuid(3) + "/backup.json",
                         "updates/backups/" + uuid(4),
                         "updates/backups/" + uuid(4) + "/backup.json",
                         "updates/backups/" + uuid(5),
                         "updates/backups/" + uuid(5) + "/backup.json",
                         "updates/backups/not-a-uuid",
                         "updates/backups/not-a-uuid/data.bin",
                         "updates/installation.lock",
                     }));

  const auto cleaned = events_named(log, "storage_cleaned");
  ASSERT_EQ(cleaned.size(), 1u);
  EXPECT_EQ(cleaned[0].level, spdlog::level::info);
  EXPECT_EQ(cleaned[0].json.size(), 2u);
  EXPECT_EQ(cleaned[0].json["bytes"], migration_cleanable + updates_cleanable);
  EXPECT_EQ(cleaned[0].json["event"], "storage_cleaned");
  // The pruning of each data folder logs its own line, with keep 1.
  const auto pruned = events_named(maintenance_log, "migration_backups_pruned");
  ASSERT_EQ(pruned.size(), 2u);
  EXPECT_EQ(pruned[0].json, nlohmann::json::parse(R"({"bytes":3035,"event":"migration_backups_pruned","kept":1})"));
  EXPECT_EQ(pruned[1].json, nlohmann::json::parse(R"({"bytes":40,"event":"migration_backups_pruned","kept":1})"));
}

TEST(StorageClean, WithNothingDisposableItOnlyLeavesTheLockFile) {
  TempFolder data;
  migration_backup(data.path(), 12, 100);
  const auto answer = storage::clean(data.path(), std::nullopt);
  EXPECT_EQ(answer["freed"], 0);
  EXPECT_EQ(answer["cleanable"], 0);
  EXPECT_TRUE(fs::is_regular_file(data.path() / "updates" / "installation.lock"));
  EXPECT_EQ(fs::file_size(data.path() / "updates" / "installation.lock"), 0u);
  EXPECT_TRUE(fs::exists(data.path() / "migration-backups"));
}

// Runs `during` once, on the first line logged, inside the code that logs it.
struct DuringLine : spdlog::sinks::base_sink<std::mutex> {
  std::function<void()> during;

 protected:
  void sink_it_(const spdlog::details::log_msg&) override {
    if (auto run = std::exchange(during, {})) run();
  }
  void flush_() override {}
};

// A second clean-up while one runs in this process is told that one runs,
// not that an update does; once the first has ended a clean-up goes ahead.
TEST(StorageClean, ASecondCleanUpMeanwhileIsToldThatOneRuns) {
  TempFolder data;
  migration_backup(data.path(), 10, 100);
  migration_backup(data.path(), 11, 100);
  const LogCapture log(storage::clean_log_target);
  auto sink = std::make_shared<DuringLine>();
  std::optional<AppError> second;
  sink->during = [&] {
    try {
      storage::clean(data.path(), std::nullopt);
      ADD_FAILURE() << "the second clean-up ran";
    } catch (const AppError& error) {
      second = error;
    }
  };
  const auto logger = domain::logger(storage::clean_log_target);
  logger->sinks().push_back(sink);
  const auto first = storage::clean(data.path(), std::nullopt);
  std::erase(logger->sinks(), sink);
  EXPECT_EQ(first["freed"], 100);
  EXPECT_EQ(second, clean_running);
  migration_backup(data.path(), 12, 50);
  EXPECT_EQ(storage::clean(data.path(), std::nullopt)["freed"], 100);
}

// Refused without deleting anything while an update installation, another
// clean-up or another process holds the lock.
TEST(StorageClean, RefusedWhileAnotherHolderHasTheLock) {
  struct Case {
    const char* name;
    std::function<std::function<void()>(const fs::path&)> hold;  // holds the lock; answers its release
  };
  const std::vector<Case> cases{
      {"an installation in this process",
       [](const fs::path& d) {
         auto lock = std::make_shared<std::optional<updates::InstallationLock>>();
         auto taken = updates::InstallationLock::take(d);
         EXPECT_TRUE(taken);
         lock->emplace(std::move(*taken));
         return [lock] { lock->reset(); };
       }},
      {"the flock command in another process",
       [](const fs::path& d) {
         fs::create_directories(d / "updates");
         auto holder = std::make_shared<storage_testing::OutsideLockHolder>(d / "updates" / "installation.lock");
         return [holder] { holder->release(); };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder data;
    migration_backup(data.path(), 10, 100);
    migration_backup(data.path(), 11, 100);
    const auto release = c.hold(data.path());
    try {
      storage::clean(data.path(), std::nullopt);
      ADD_FAILURE() << "the clean-up ran";
    } catch (const AppError& error) {
      EXPECT_EQ(error, update_running);
    }
    EXPECT_EQ(storage::disposable(storage::profile_dirs(data.path())).size(), 1u);
    release();
    EXPECT_EQ(storage::clean(data.path(), std::nullopt)["freed"], 100);
  }
}

TEST(StorageClean, TwoCleanUpsAtOnceExcludeEachOther) {
  TempFolder data;
  // Many backups, so that the first clean-up is still running when the second starts.
  for (int version = 1; version <= 400; ++version) migration_backup(data.path(), version, 10);
  std::atomic<int> refused = 0;
  std::atomic<int> done = 0;
  std::vector<std::thread> cleanups;
  for (int i = 0; i < 4; ++i)
    cleanups.emplace_back([&] {
      try {
        storage::clean(data.path(), std::nullopt);
        ++done;
      } catch (const AppError& error) {
        EXPECT_EQ(error, clean_running);
        ++refused;
      }
    });
  for (std::thread& cleanup : cleanups) cleanup.join();
  EXPECT_GE(done.load(), 1);
  EXPECT_EQ(done + refused, 4);
  EXPECT_EQ(storage::usage(data.path(), std::nullopt)["backups"], 0);
}

TEST(StorageClean, FailsWhenTheLockFileCannotBeOpened) {
  TempFolder data;
  write_text(data.path() / "updates", "a file where the folder goes");
  migration_backup(data.path(), 10, 100);
  migration_backup(data.path(), 11, 100);
  try {
    storage::clean(data.path(), std::nullopt);
    ADD_FAILURE() << "the clean-up ran";
  } catch (const AppError& error) {
    EXPECT_EQ(error, AppError::storage("Nettoyage des sauvegardes impossible."));
  }
  EXPECT_EQ(storage::disposable(storage::profile_dirs(data.path())).size(), 1u);
}

}  // namespace clean_test
