// The folders the program creates are 0700 whatever the creation mask, their
// missing parents included; folders that exist keep their mode.
#include "platform/folders.hpp"
#include "tests/database/fixture.hpp"
#include "updates/installation_lock.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace folders_test {

namespace fs = std::filesystem;
using database_testing::TempFolder;

unsigned mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Sets the creation mask for the life of the object.
class Mask {
 public:
  explicit Mask(mode_t mask) : previous_(::umask(mask)) {}
  ~Mask() { ::umask(previous_); }
  Mask(const Mask&) = delete;
  Mask& operator=(const Mask&) = delete;

 private:
  mode_t previous_;
};

TEST(Folders, EveryFolderMadeIs0700WhateverTheMask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    TempFolder scratch;
    fs::create_directory(scratch.path() / "kept");
    fs::permissions(scratch.path() / "kept", fs::perms(0755));
    const Mask masked(mask);
    std::error_code error;
    platform::make_folders(scratch.path() / "kept" / "a" / "b" / "c", error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(mode_of(scratch.path() / "kept"), 0755u);
    for (const char* made : {"kept/a", "kept/a/b", "kept/a/b/c"}) EXPECT_EQ(mode_of(scratch.path() / made), 0700u) << made;
    platform::make_folders(scratch.path() / "kept" / "a" / "b" / "c", error);
    EXPECT_FALSE(error) << "made already";

    // The lock folder of the updates and its lock file.
    const auto lock = updates::InstallationLock::take(scratch.path() / "data");
    ASSERT_TRUE(lock);
    EXPECT_EQ(mode_of(scratch.path() / "data"), 0700u);
    EXPECT_EQ(mode_of(scratch.path() / "data" / "updates"), 0700u);
    EXPECT_EQ(mode_of(scratch.path() / "data" / "updates" / "installation.lock") & ~0600u & ~mask, 0u);
  }
}

TEST(Folders, AFileInThePathIsAnError) {
  TempFolder scratch;
  std::ofstream(scratch.path() / "file") << "x";
  for (const char* path : {"file", "file/below"}) {
    std::error_code error;
    platform::make_folders(scratch.path() / path, error);
    EXPECT_TRUE(error) << path;
  }
}

}  // namespace folders_test
