// Listing and pruning migration backups: which names are backups, their
// order, and what a pruning removes with each backup.
#include "database/maintenance.hpp"

#include "tests/database/fixture.hpp"
#include "tests/database/event_lines.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

namespace backups_test {

namespace fs = std::filesystem;
namespace maintenance = database::maintenance;
using database_testing::LogCapture;
using database_testing::TempFolder;
using maintenance_testing::events_named;

// Fills temporary folders with files of chosen name, size and age, then checks which ones are
// listed as backups, what pruning deletes and how many bytes it reports. named() and backup()
// create the files and names() reduces a listing to file names, so the expected lists can be
// written with the same helpers. Pruning is checked three ways: by its return value, by what is
// left on disk and by the captured log event. Each fixture test gets its own folder.
constexpr const char* uuid = "0f8e2a3c-5b1d-4c7e-9a6f-1d2e3f4a5b6c";

// The unnamed stream closes at the end of the statement, so the full size is on disk before
// anything measures it.
void write_file(const fs::path& path, std::size_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// A backup file of `size` bytes modified `age` seconds before a fixed instant.
fs::path backup(const fs::path& folder, const std::string& name, std::size_t size = 10, int age = 0) {
  const fs::path path = folder / name;
  write_file(path, size);
  // File times use a clock with an epoch of its own, so the calendar date has to be converted.
  const auto instant = fs::file_time_type::clock::from_sys(
      std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2024} / 6 / 1}});
  // Set after the writing, which would otherwise replace it with the current time.
  fs::last_write_time(path, instant - std::chrono::seconds(age));
  return path;
}

// Two backups of one version need different ids, or the second would overwrite the first under the
// same name.
std::string named(const std::string& version, const std::string& id = uuid) {
  return "before-v" + version + "-" + id + ".sqlite";
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> found;
  for (const fs::path& path : paths) found.push_back(path.filename().string());
  return found;
}

class MigrationBackups : public testing::Test {
 protected:
  fs::path folder() const { return temporary_.path() / "migration-backups"; }
  void SetUp() override { fs::create_directories(folder()); }

  TempFolder temporary_;
};

TEST_F(MigrationBackups, NewestVersionFirstThenNewestFile) {
  const std::string older_12 = named("12", "00000000-0000-4000-8000-000000000001");
  const std::string newer_12 = named("12", "00000000-0000-4000-8000-000000000002");
  // Versions compare as numbers: as text, 9 would come before 10. Age counts only within a
  // version, so version 11, by far the oldest file, still stands ahead of 10.
  backup(folder(), named("10"), 10, 0);
  backup(folder(), older_12, 10, 500);
  backup(folder(), newer_12, 10, 100);
  backup(folder(), named("9"), 10, 0);
  backup(folder(), named("11"), 10, 9000);

  EXPECT_THAT(names(maintenance::migration_backups_beyond(folder(), 0)),
              testing::ElementsAre(newer_12, older_12, named("11"), named("10"), named("9")));
  // The kept number counts files, not versions: both places go to the two files of version 12.
  EXPECT_THAT(names(maintenance::migration_backups_beyond(folder(), 2)),
              testing::ElementsAre(named("11"), named("10"), named("9")));
  // Keeping as many files as there are, or more, leaves an empty list.
  EXPECT_THAT(names(maintenance::migration_backups_beyond(folder(), 5)), testing::IsEmpty());
  EXPECT_THAT(names(maintenance::migration_backups_beyond(folder(), 9)), testing::IsEmpty());
}

TEST_F(MigrationBackups, OnlyRegularFilesNamedLikeABackupCount) {
  // Each backup gets a distinct version so that the listing order shows the version read from the name.
  const std::vector<std::pair<std::string, int>> backups{
      {named("+7"), 7},
      {named("007", "00000000-0000-4000-8000-0000000000aa"), 7},
      {named("8", "0F8E2A3C5B1D4C7E9A6F1D2E3F4A5B6C"), 8},
      {named("9", "{0f8e2a3c-5b1d-4c7e-9a6f-1d2e3f4a5b6c}"), 9},
      {named("10", "urn:uuid:0f8e2a3c-5b1d-4c7e-9a6f-1d2e3f4a5b6c"), 10},
      {named("4294967295"), 0},
  };
  // Each name breaks one rule. 4294967296 is one more than 32 bits hold, one id lacks a digit and
  // another has one too many, and the urn:uuid: prefix is accepted above in lower case only. Side
  // files such as -wal are not backups themselves.
  const std::vector<std::string> not_backups{
      "before-v12.sqlite",
      named(""),
      named("4294967296"),
      named("-1"),
      named("1a"),
      named("12", "notauuid"),
      named("12", "0f8e2a3c-5b1d-4c7e-9a6f-1d2e3f4a5b6"),
      named("12", "URN:UUID:0f8e2a3c-5b1d-4c7e-9a6f-1d2e3f4a5b6c"),
      named("12", "0f8e2a3c5b1d-4c7e-9a6f-1d2e3f4a5b6c0"),
      "before-v12-" + std::string(uuid) + ".sqlite-wal",
      "after-v12-" + std::string(uuid) + ".sqlite",
  };
  // All these files get the same time, so nothing but the version orders them.
  for (const auto& [name, version] : backups) backup(folder(), name);
  for (const std::string& name : not_backups) backup(folder(), name);
  // The folder and the link carry perfectly valid backup names; only their type keeps them out of
  // the list.
  fs::create_directory(folder() / named("13", "00000000-0000-4000-8000-0000000000bb"));
  fs::create_symlink(folder() / named("7"), folder() / named("14", "00000000-0000-4000-8000-0000000000cc"));

  const auto listed = names(maintenance::migration_backups_beyond(folder(), 0));
  EXPECT_EQ(listed.size(), backups.size());
  // The largest 32-bit version has to come first; read as a signed number it would be -1 and come
  // last.
  EXPECT_EQ(listed.front(), named("4294967295"));
  // Highest version first: 10, 9, 8, then the two of version 7 (same time: directory order).
  EXPECT_THAT(std::vector<std::string>(listed.begin() + 1, listed.begin() + 4),
              testing::ElementsAre(backups[4].first, backups[3].first, backups[2].first));
  EXPECT_THAT(std::vector<std::string>(listed.begin() + 4, listed.end()),
              testing::UnorderedElementsAre(backups[0].first, backups[1].first));

  // Keeping 0 removes all the listed backups, so whatever remains shows what pruning leaves alone.
  EXPECT_GT(maintenance::prune_migration_backups(folder(), 0), 0u);
  for (const std::string& name : not_backups) EXPECT_TRUE(fs::exists(folder() / name)) << name;
  EXPECT_TRUE(fs::is_directory(folder() / named("13", "00000000-0000-4000-8000-0000000000bb")));
  // Looks at the link itself, whatever its target.
  EXPECT_TRUE(fs::is_symlink(folder() / named("14", "00000000-0000-4000-8000-0000000000cc")));
}

TEST_F(MigrationBackups, PruningRemovesSideFilesAndTheObjectsFolder) {
  const std::string stem = "before-v10-" + std::string(uuid);
  // Version 11 is the one backup kept below, so only version 10 and its companions may go.
  backup(folder(), named("11"), 100, 0);
  backup(folder(), stem + ".sqlite", 1000, 0);
  write_file(folder() / (stem + ".sqlite-wal"), 5);
  write_file(folder() / (stem + ".sqlite-journal"), 7);
  fs::create_directory(folder() / (stem + ".objects"));
  write_file(folder() / fs::path(stem + ".objects") / "a", 30);
  write_file(folder() / fs::path(stem + ".objects") / "b", 40);
  write_file(folder() / (stem + ".sqlite-other"), 9);  // not a companion

  // The capture has to exist before the pruning, whose event is read from it afterwards.
  LogCapture log(maintenance::log_target);
  // The total covers the backup, its side files and the contents of its objects folder: 1000 + 5 +
  // 7 + 30 + 40 = 1082, the same figure as in the event.
  EXPECT_EQ(maintenance::prune_migration_backups(folder(), 1), 1000u + 5 + 7 + 30 + 40);
  for (const char* gone : {".sqlite", ".sqlite-wal", ".sqlite-journal", ".objects"})
    EXPECT_FALSE(fs::exists(folder() / (stem + gone))) << gone;
  EXPECT_TRUE(fs::exists(folder() / (stem + ".sqlite-other")));
  EXPECT_TRUE(fs::exists(folder() / named("11")));

  const auto pruned = events_named(log, "migration_backups_pruned");
  // Stops the test here if the event is absent, because the lines below index the first one.
  ASSERT_EQ(pruned.size(), 1u);
  EXPECT_EQ(pruned[0].level, spdlog::level::info);
  // Exactly three members: an added field fails the test even if the others are right.
  EXPECT_EQ(pruned[0].json.size(), 3u);
  EXPECT_EQ(pruned[0].json["bytes"], 1082);
  EXPECT_EQ(pruned[0].json["event"], "migration_backups_pruned");
  EXPECT_EQ(pruned[0].json["kept"], 1);
}

TEST_F(MigrationBackups, NothingRemovedLogsNothing) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> setup;
    std::uint64_t keep;
    std::size_t left;
  };
  // The result counts bytes, not files. In the last case two empty files are really deleted,
  // leaving none, but the sum is 0 and no event is logged. A folder that does not exist gives 0 as
  // well and does not throw.
  const std::vector<Case> cases{
      {"missing folder", [](const fs::path& f) { fs::remove(f); }, 0, 0},
      {"no backup beyond the kept ones", [](const fs::path& f) { backup(f, named("3"), 10); }, 1, 1},
      {"only empty files removed", [](const fs::path& f) { backup(f, named("3"), 0); backup(f, named("4"), 0); },
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temporary;
    const fs::path backups = temporary.path() / "migration-backups";
    fs::create_directories(backups);
    c.setup(backups);
    LogCapture log(maintenance::log_target);
    EXPECT_EQ(maintenance::prune_migration_backups(backups, c.keep), 0u);
    EXPECT_THAT(log.messages(), testing::IsEmpty());
    // The existence check comes first because iterating over a missing folder throws, which is the
    // state the first case leaves.
    EXPECT_EQ(fs::exists(backups) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(backups), {})) : 0,
              c.left);
  }
}

TEST(RemoveMeasured, MeasuresAFolderOneLevelDeepAndALinkByItself) {
  TempFolder temporary;
  const fs::path folder = temporary.path() / "f";
  fs::create_directories(folder / "sub");
  write_file(folder / "a", 11);
  // Deleted with the rest but not counted, since it lies two levels down.
  write_file(folder / "sub" / "deep", 1000);
  struct stat sub {};
  // The size of a directory entry depends on the file system, so it is read here, before the
  // removal, and not written as a constant.
  ASSERT_EQ(::lstat((folder / "sub").c_str(), &sub), 0);
  const fs::path target = temporary.path() / "target";
  write_file(target, 500);
  const fs::path link = temporary.path() / "link";
  fs::create_symlink(target, link);

  // Counts the file a with 11 bytes plus the entry of the subfolder itself, without the 1000 bytes
  // inside it.
  EXPECT_EQ(maintenance::remove_measured(folder), 11 + static_cast<std::uint64_t>(sub.st_size));
  EXPECT_FALSE(fs::exists(folder));
  // The size of a symbolic link is the length of the path it holds; the 500 bytes of its target
  // are neither counted nor deleted.
  EXPECT_EQ(maintenance::remove_measured(link), target.string().size());
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(target));
  // The link is already gone, and removing a missing path is an error, not a removal of 0 bytes.
  EXPECT_THROW(maintenance::remove_measured(link), fs::filesystem_error);
}

}  // namespace backups_test
