// The extension directory: WebKit loads every library in it into the
// process that runs the page, so a directory anyone else could write into,
// or that holds anything but files writable by this user alone, is passed over.
#include "app/web_extension_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace web_extension_dir_test {

namespace fs = std::filesystem;

TEST(WebExtensionDir, TakesTheFirstDirectoryOwnedHereAlone) {
  const fs::path root = fs::temp_directory_path() / fmt::format("web-extension-{}", ::getpid());
  fs::remove_all(root);
  fs::create_directories(root);
  // Creates one directory, fills it, then sets its mode explicitly, since create_directory alone
  // would leave the mode to the process's creation mask.
  const auto directory = [&](const char* name, fs::perms perms, const std::function<void(const fs::path&)>& fill) {
    const fs::path place = root / name;
    fs::create_directory(place);
    fill(place);
    fs::permissions(place, perms);
    return place;
  };
  // The returned function captures the mode by value, because it runs later, inside directory(),
  // when this call is over.
  const auto library = [](fs::perms perms) {
    return [perms](const fs::path& place) {
      std::ofstream(place / "libx.so") << "x";
      fs::permissions(place / "libx.so", perms);
    };
  };
  // This is 0755: others may read and enter, but only the owner may write.
  const fs::perms sound = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
  const fs::path good = directory("good", sound, library(fs::perms::owner_read | fs::perms::owner_write));
  const fs::path empty = directory("empty", sound, [](const fs::path&) {});

  struct Case {
    const char* name;
    fs::path place;
  };
  // Each place departs from the good one in a single respect, so a refusal can be put down to that
  // respect. The directories are made while this table is being filled.
  const Case refused[] = {
      {"missing", root / "missing"},
      {"a file", good / "libx.so"},
      {"a directory its group may write into", directory("group", sound | fs::perms::group_write, library(fs::perms::owner_read))},
      {"a directory anyone may write into", directory("others", sound | fs::perms::others_write, library(fs::perms::owner_read))},
      {"a library its group may write", directory("writable", sound, library(fs::perms::owner_read | fs::perms::group_write))},
      {"a directory inside", directory("nested", sound, [](const fs::path& place) { fs::create_directory(place / "more"); })},
      {"a link to a library",
       directory("linked", sound, [&](const fs::path& place) { fs::create_symlink(good / "libx.so", place / "libx.so"); })},
      {"a link to a good directory", [&] {
         fs::create_directory_symlink(good, root / "link");
         return root / "link";
       }()},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // Alone, the place must give no result at all; put before the good one, it must be skipped
    // without ending the search.
    const std::vector<fs::path> alone = {c.place};
    EXPECT_FALSE(app::trusted_extension_dir(alone).has_value());
    const std::vector<fs::path> before_good = {c.place, good};
    EXPECT_EQ(app::trusted_extension_dir(before_good), good);
  }
  // Another user's directory, where this test may hand one over.
  const fs::path foreign = directory("foreign", sound, library(fs::perms::owner_read));
  // Giving a directory away needs privileges. For an ordinary user chown fails and this check is
  // left out, without failing the test.
  if (::chown(foreign.c_str(), 65534, 65534) == 0) {
    const std::vector<fs::path> alone = {foreign};
    EXPECT_FALSE(app::trusted_extension_dir(alone).has_value());
  }
  // Order decides, not content: an empty directory is acceptable, so it wins over the later one
  // that holds a library.
  const std::vector<fs::path> both = {empty, good};
  EXPECT_EQ(app::trusted_extension_dir(both), empty);
  fs::remove_all(root);
}

}  // namespace web_extension_dir_test
