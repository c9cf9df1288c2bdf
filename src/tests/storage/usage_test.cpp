// Measuring the data directory: the category of each path, what is opened
// and what is measured whole, and the cleanable backups of each data folder.
#include "storage/usage.hpp"

#include "tests/database/fixture.hpp"
#include "tests/storage/storage_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <set>

namespace usage_test {

namespace fs = std::filesystem;
using database_testing::TempFolder;
using storage::Category;
using storage_testing::migration_backup;
using storage_testing::write_file;

// A path is sorted by the first rule that fits, so the order of the rules shows in the results.
// "updates/migration-backups" is migration although it lies in updates/, while
// "updates/recovery-drafts" is other although the same name at the top is recovery. Matching is
// case-sensitive, as "Migration-backups" and "corvantile.SQLITE" show, and a "-journal" companion
// is not a database file although "-wal" and "-shm" are.
TEST(StorageCategory, FirstMatchingRuleDecides) {
  const std::vector<std::pair<const char*, Category>> cases{
      {"migration-backups", Category::migration},
      {"cloud-profiles/p1/migration-backups/before-v3-x.sqlite", Category::migration},
      {"updates/migration-backups", Category::migration},
      {"updates", Category::other},
      {"updates/state.json", Category::other},
      {"updates/installation.lock", Category::other},
      {"updates/backups", Category::updates},
      {"updates/backups/0f8e2a3c-5b1d-4c7e-9a6f-1d2e3f4a5b6c/backup.json", Category::updates},
      {"updates/recovery-drafts", Category::other},
      {"updates/before-company-recovery.json", Category::other},
      {"recovery-drafts", Category::recovery},
      {"cloud-profiles/p1/encryption-recovery-v1/database.sqlcipher", Category::recovery},
      {"recovery-backups/a.sqlite", Category::recovery},
      {"before-company-recovery-2024.json", Category::recovery},
      {"cloud-profiles/p1/before-company-recovery", Category::recovery},
      {"corvantile.sqlite", Category::databases},
      {"corvantile.sqlite-wal", Category::databases},
      {"cloud-profiles/p1/corvantile.sqlite-shm", Category::databases},
      {"corvantile.sqlite-journal", Category::other},
      {"corvantile.SQLITE", Category::other},
      {"Migration-backups", Category::other},
      {"objects", Category::other},
      {"cloud-profiles", Category::other},
  };
  // Comparing the names instead of the enum values makes a failure print two readable categories
  // beside the path.
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(storage::category_name(storage::category(path)), storage::category_name(expected)) << path;
}

// Searches the items in order for the id. ADD_FAILURE records the failure without stopping the
// test, so a missing item fails even where the caller expects 0 bytes.
std::uint64_t item_bytes(const nlohmann::json& usage, std::string_view id) {
  for (const auto& item : usage["items"])
    if (item["id"] == id) return item["bytes"];
  ADD_FAILURE() << "no item " << id;
  return 0;
}

// Same search as item_bytes, on the part of the item that may be cleaned; a missing id fails the
// test here too.
std::uint64_t item_cleanable(const nlohmann::json& usage, std::string_view id) {
  for (const auto& item : usage["items"])
    if (item["id"] == id) return item["cleanable"];
  ADD_FAILURE() << "no item " << id;
  return 0;
}

// The whole document is compared, so the order of the seven items, their French labels and their
// hints are part of the contract, not just the zeros.
TEST(StorageUsage, AnEmptyDataDirectoryGivesSevenEmptyItems) {
  TempFolder data;
  const auto expected = nlohmann::json::parse(R"({"backups":0,"cleanable":0,"items":[
    {"bytes":0,"cleanable":0,"hint":"Copie de la base avant chaque évolution de son format.","id":"migration","label":"Sauvegardes avant migration"},
    {"bytes":0,"cleanable":0,"hint":"Copie des données avant l’installation d’une version.","id":"updates","label":"Sauvegardes avant mise à jour"},
    {"bytes":0,"cleanable":0,"hint":"Chantiers, fiches et saisies de chaque compte.","id":"databases","label":"Bases de données"},
    {"bytes":0,"cleanable":0,"hint":"Saisies en cours et récupérations de compte.","id":"recovery","label":"Copies de secours"},
    {"bytes":0,"cleanable":0,"hint":"Référentiels, exports, logos et fichiers importés.","id":"other","label":"Référentiels et documents"},
    {"bytes":0,"cleanable":0,"hint":"Fichiers temporaires de l’affichage.","id":"cache","label":"Cache"},
    {"bytes":0,"cleanable":0,"hint":"L’app Corvantile Studio installée.","id":"application","label":"Application"}],
    "total":0})");
  // Without a cache directory the "cache" item is still listed, with 0 bytes.
  EXPECT_EQ(storage::usage(data.path(), std::nullopt), expected);
}

// The sizes are chosen so that a file put in the wrong category changes two sums, and the
// difference tells which file moved.
TEST(StorageUsage, EachFileCountsUnderItsCategory) {
  TempFolder data;
  const fs::path d = data.path();
  write_file(d / "corvantile.sqlite", 1000);
  write_file(d / "corvantile.sqlite-wal", 200);
  write_file(d / "corvantile.sqlite-shm", 30);
  write_file(d / "corvantile.sqlite-journal", 4);
  write_file(d / "updates" / "state.json", 50);
  write_file(d / "updates" / "before-company-recovery.json", 6);
  write_file(d / "updates" / "backups" / "0f8e2a3c-5b1d-4c7e-9a6f-1d2e3f4a5b6c" / "data.bin", 700);
  write_file(d / "before-company-recovery-1.json", 7);
  write_file(d / "cloud-profiles" / "p1" / "before-company-recovery-2.json", 8);
  write_file(d / "cloud-profiles" / "p1" / "recovery-drafts" / "deep" / "draft.json", 90);
  write_file(d / "cloud-profiles" / "p1" / "corvantile.sqlite", 2000);
  write_file(d / "objects" / "a.sqlite", 300);  // an uncategorised folder is opened
  write_file(d / "objects" / "b.pdf", 11);
  fs::create_directories(d / "copy.sqlite");  // a categorised folder is measured whole
  write_file(d / "copy.sqlite" / "inside.pdf", 12);
  // The link's target lies beside the data directory. If the link were followed, its 100000 bytes
  // would stand out in a sum.
  const fs::path outside = data.path().parent_path() / (data.path().filename().string() + "-outside");
  write_file(outside / "big", 100000);
  fs::create_directory_symlink(outside, d / "link");
  // lstat reads the link itself, not its target; that small size is what the "other" item must
  // contain.
  struct stat link {};
  ASSERT_EQ(::lstat((d / "link").c_str(), &link), 0);

  const auto usage = storage::usage(d, std::nullopt);
  // This folder is not inside the TempFolder, so the test removes it itself, once the measure is
  // taken.
  fs::remove_all(outside);
  // 1000 + 200 + 30 for the database and its companions, 2000 for the profile's database, 300 for
  // a.sqlite in the opened objects/ folder, and 12 for inside.pdf, which takes the category of the
  // copy.sqlite folder around it: 3542 in all.
  EXPECT_EQ(item_bytes(usage, "databases"), 1000u + 200 + 30 + 2000 + 300 + 12);
  EXPECT_EQ(item_bytes(usage, "updates"), 700u);
  EXPECT_EQ(item_bytes(usage, "recovery"), 7u + 8 + 90);
  // The -journal file, the two files directly in updates/ and b.pdf make 71 bytes, to which the
  // link adds its own size.
  EXPECT_EQ(item_bytes(usage, "other"), 4u + 50 + 6 + 11 + static_cast<std::uint64_t>(link.st_size));
  EXPECT_EQ(item_bytes(usage, "migration"), 0u);
  // The update backup holds no backup.json: it is disposable.
  EXPECT_EQ(item_cleanable(usage, "updates"), 700u);
  // The update backup folder counts as one backup, whatever number of files it holds.
  EXPECT_EQ(usage["backups"], 1);
  std::uint64_t total = 0;
  for (const auto& item : usage["items"]) total += item["bytes"].get<std::uint64_t>();
  // The total is the sum over the items, so a file counted twice or dropped between the two would
  // show.
  EXPECT_EQ(usage["total"], total);
}

// The newest backup is kept for each data folder separately, not once for the whole directory: the
// top folder and the profile p1 each hold a 12, and neither is cleanable at first.
TEST(StorageUsage, EachDataFolderKeepsItsNewestMigrationBackup) {
  TempFolder data;
  const fs::path d = data.path();
  migration_backup(d, 12, 100);
  migration_backup(d / "cloud-profiles" / "p1", 12, 200);
  auto usage = storage::usage(d, std::nullopt);
  EXPECT_EQ(item_bytes(usage, "migration"), 300u);
  EXPECT_EQ(usage["cleanable"], 0);
  EXPECT_EQ(usage["backups"], 0);

  const fs::path oldest = migration_backup(d, 10, 1000, 0);
  migration_backup(d, 11, 2000, 0);
  // A companion of a backup is cleaned with it: its 5 bytes join the cleanable sum, but it does
  // not count as a backup of its own.
  write_file(fs::path(oldest).replace_extension("sqlite-wal"), 5);
  migration_backup(d / "cloud-profiles" / "p1", 9, 40);
  usage = storage::usage(d, std::nullopt);
  EXPECT_EQ(item_cleanable(usage, "migration"), 1000u + 2000 + 5 + 40);
  EXPECT_EQ(usage["cleanable"], 1000u + 2000 + 5 + 40);
  // Backups 10 and 11 of the top folder and 9 of p1 are cleanable, which makes three; the -wal
  // file adds none.
  EXPECT_EQ(usage["backups"], 3);
  EXPECT_EQ(item_bytes(usage, "migration"), 300u + 1000 + 2000 + 5 + 40);
}

TEST(StorageUsage, TheCacheIsMeasuredWhenThereIsOne) {
  TempFolder data;
  TempFolder cache;
  write_file(cache.path() / "a" / "b", 123);
  EXPECT_EQ(item_bytes(storage::usage(data.path(), cache.path()), "cache"), 123u);
  // A cache path that does not exist measures 0 instead of failing.
  EXPECT_EQ(item_bytes(storage::usage(data.path(), cache.path() / "missing"), "cache"), 0u);
}

TEST(StorageUsage, ProfileFoldersAreTheDataDirectoryAndEachProfileDirectory) {
  TempFolder data;
  const fs::path d = data.path();
  // Before any cloud profile exists, the list holds the data directory alone.
  EXPECT_EQ(storage::profile_dirs(d), std::vector<fs::path>{d});
  fs::create_directories(d / "cloud-profiles" / "p1");
  write_file(d / "cloud-profiles" / "notes.txt", 1);
  // A link to a directory counts as a profile folder under its own path, so p2 is listed next to
  // p1; notes.txt is a plain file and is left out.
  fs::create_directory_symlink(d / "cloud-profiles" / "p1", d / "cloud-profiles" / "p2");
  const auto folders = storage::profile_dirs(d);
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], d);
  // The data directory must come first, but directory iteration promises no order, so the rest is
  // compared as a set.
  EXPECT_EQ(std::set<fs::path>(folders.begin() + 1, folders.end()),
            (std::set<fs::path>{d / "cloud-profiles" / "p1", d / "cloud-profiles" / "p2"}));
}

}  // namespace usage_test
