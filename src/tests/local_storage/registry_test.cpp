#include "fixtures.hpp"

#include "local_storage/registry.hpp"

namespace local_storage_registry_test {

using namespace storage_test;
namespace fs = std::filesystem;
using local_storage::context;
using local_storage::normalized;
using local_storage::register_directory;

TEST(Registry, LongestRegisteredPrefixByComponentsWins) {
  ScratchDir dir;
  fs::create_directories(dir / "p/q");
  fs::create_directories(dir / "pq");
  const auto outer = make_context(1, "outer");
  const auto inner = make_context(2, "inner");
  register_directory(dir / "p", outer);
  register_directory(dir / "p/q", inner);

  struct Case {
    std::string path;
    local_storage::SharedContext expected;
  };
  const Case cases[] = {
      {"p/q/r.bin", inner}, {"p/q", inner},     {"p/q/deep/er/x.bin", inner},
      {"p/x.bin", outer},   {"p", outer},       {"p/./q/../x.bin", outer},
      {"pq/x.bin", nullptr}, {"x.bin", nullptr}, {"p/../pq/x.bin", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(context(dir / c.path), c.expected) << c.path;
}

TEST(Registry, PathsThatDoNotExistYetResolveThroughTheirParent) {
  ScratchDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  const auto profile = make_context(3, "lien");
  register_directory(dir / "real", profile);

  EXPECT_EQ(normalized(dir / "link/new.bin"), dir / "real/new.bin");
  EXPECT_EQ(context(dir / "link/new.bin"), profile);
  EXPECT_EQ(context(dir / "link"), profile);
  // Neither the path nor its parent exists: left as it is.
  EXPECT_EQ(normalized(dir / "link/absent/new.bin"), dir / "link/absent/new.bin");
  EXPECT_EQ(normalized("relative-name"), fs::path("relative-name"));
}

TEST(Registry, RegisteringAgainReplacesTheContext) {
  ScratchDir dir;
  fs::create_directory(dir / "profile");
  const auto first = make_context(4, "premier");
  const auto second = make_context(5, "second");
  register_directory(dir / "profile", first);
  register_directory(dir / "profile/../profile/.", second);
  EXPECT_EQ(context(dir / "profile/file.bin"), second);
}

TEST(Registry, ADirectoryRegisteredBeforeItExistsCoversItsPaths) {
  ScratchDir dir;
  const auto profile = make_context(6, "à venir");
  register_directory(dir / "later", profile);
  fs::create_directory(dir / "later");
  EXPECT_EQ(context(dir / "later/file.bin"), profile);
}

}  // namespace local_storage_registry_test
