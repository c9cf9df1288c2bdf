// The update installation lock: exclusive between open file descriptions,
// in this process or another, and refused without waiting.
#include "updates/installation_lock.hpp"

#include "tests/database/fixture.hpp"
#include "tests/storage/storage_fixture.hpp"

#include <gtest/gtest.h>

namespace installation_lock_test {

namespace fs = std::filesystem;
using database_testing::TempFolder;
using storage_testing::OutsideLockHolder;
using updates::InstallationLock;

TEST(InstallationLock, ASecondHolderInThisProcessIsRefusedUntilTheFirstEnds) {
  TempFolder data;
  {
    auto first = InstallationLock::take(data.path());
    ASSERT_TRUE(first);
    const auto second = InstallationLock::take(data.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), InstallationLock::Refusal::held);
  }
  EXPECT_TRUE(InstallationLock::take(data.path()));
  EXPECT_TRUE(fs::is_regular_file(data.path() / "updates" / "installation.lock"));
}

TEST(InstallationLock, AHolderInAnotherProcessRefusesIt) {
  TempFolder data;
  fs::create_directories(data.path() / "updates");
  OutsideLockHolder outside(data.path() / "updates" / "installation.lock");
  const auto refused = InstallationLock::take(data.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), InstallationLock::Refusal::held);
  outside.release();
  EXPECT_TRUE(InstallationLock::take(data.path()));
}

TEST(InstallationLock, KeepsTheFileAndItsContent) {
  TempFolder data;
  storage_testing::write_text(data.path() / "updates" / "installation.lock", "pid 42");
  { EXPECT_TRUE(InstallationLock::take(data.path())); }
  EXPECT_EQ(storage_testing::read_text(data.path() / "updates" / "installation.lock"), "pid 42");
}

TEST(InstallationLock, UnavailableWhenTheUpdatesFolderCannotBeMade) {
  TempFolder data;
  storage_testing::write_text(data.path() / "updates", "not a folder");
  const auto refused = InstallationLock::take(data.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), InstallationLock::Refusal::unavailable);
}

}  // namespace installation_lock_test
