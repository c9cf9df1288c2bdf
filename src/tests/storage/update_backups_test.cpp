// Which pre-update backups may be deleted: folders named by a UUID, judged by
// their backup.json.
#include "updates/backup_disposable.hpp"

#include "tests/database/fixture.hpp"
#include "tests/storage/storage_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace update_backups_test {

namespace fs = std::filesystem;
using database_testing::TempFolder;
using storage_testing::write_text;
using testing::ElementsAre;
using testing::IsEmpty;

std::string uuid(int n) { return fmt::format("00000000-0000-4000-8000-{:012}", n); }

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> found;
  for (const fs::path& path : paths) found.push_back(path.filename().string());
  return found;
}

class UpdateBackups : public testing::Test {
 protected:
  fs::path folder() const { return data_.path() / "updates" / "backups"; }
  fs::path backup(int n) const { return folder() / uuid(n); }
  void journal(int n, const std::string& text) const { write_text(backup(n) / "backup.json", text); }
  std::vector<std::string> disposable(std::uint64_t keep = 1) const {
    return names(updates::backup::disposable(folder(), keep));
  }

  TempFolder data_;
};

TEST_F(UpdateBackups, AMissingFolderAFileOrALinkHasNone) {
  EXPECT_THAT(disposable(), IsEmpty());
  write_text(folder(), "x");
  EXPECT_THAT(disposable(), IsEmpty());

  // A link in place of the folder is not followed: what it points at is never listed, nor pruned.
  const fs::path elsewhere = data_.path() / "elsewhere";
  fs::create_directories(elsewhere / uuid(1));
  fs::remove(folder());
  fs::create_directory_symlink(elsewhere, folder());
  EXPECT_THAT(disposable(), IsEmpty());
  EXPECT_EQ(updates::backup::prune(folder()), 0u);
  EXPECT_TRUE(fs::is_directory(elsewhere / uuid(1)));
}

TEST_F(UpdateBackups, JudgedByTheirJournal) {
  struct Case {
    const char* name;
    std::string journal;  // empty: no backup.json
    bool listed;
  };
  const std::vector<Case> cases{
      {"no journal", "", true},
      {"incomplete", R"({"complete":false})", true},
      {"not JSON", R"({"complete":false)", false},
      {"complete as text", R"({"complete":"false"})", false},
      {"complete missing", R"({"createdAt":"2024-01-01T00:00:00Z"})", false},
      {"not an object", R"([false])", false},
      {"the only complete one", R"({"complete":true})", false},
      {"the later of two duplicate members wins", R"({"complete":true,"complete":false})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    fs::create_directories(backup(1));
    if (!c.journal.empty()) journal(1, c.journal);
    EXPECT_EQ(disposable().size(), c.listed ? 1u : 0u);
  }
}

TEST_F(UpdateBackups, OnlyDirectoriesNamedByAUuid) {
  fs::create_directories(folder() / "not-a-uuid");
  write_text(folder() / uuid(2), "a file");
  fs::create_directories(backup(3));
  fs::create_directory_symlink(backup(3), backup(4));
  fs::create_directories(backup(5) / "backup.json");  // a journal that is no regular file keeps its folder
  EXPECT_THAT(disposable(), ElementsAre(uuid(3)));
}

TEST_F(UpdateBackups, CompleteOnesBeyondTheNewestFollowTheOthersNewestFirst) {
  journal(1, R"({"complete":true,"createdAt":"2024-03-01T10:00:00+02:00"})");
  journal(2, R"({"complete":true,"createdAt":"2024-03-01T09:00:00Z"})");
  journal(3, R"({"complete":true,"createdAt":"not a date"})");  // dated by the journal's time
  storage_testing::set_age(backup(3) / "backup.json", 0);       // 2024-06-01
  journal(4, R"({"complete":true,"createdAt":"2024-03-01T08:00:00Z"})");
  journal(5, R"({"complete":true,"createdAt":"2024-03-01T08:00:00Z"})");
  journal(6, R"({"complete":false})");
  // 3 (June) is kept; then 2 (09:00 UTC); 1, 4 and 5 all at 08:00 UTC, the greater path first.
  const auto listed = disposable(1);
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[0], uuid(6));
  EXPECT_THAT(std::vector<std::string>(listed.begin() + 1, listed.end()),
              ElementsAre(uuid(2), uuid(5), uuid(4), uuid(1)));
  EXPECT_THAT(disposable(0), testing::Contains(uuid(3)));
  EXPECT_EQ(disposable(9), std::vector<std::string>{uuid(6)});
}

}  // namespace update_backups_test
