// The one writer as the files the user chose take it: whole or not at all,
// never through a link, nothing left beside the file whatever fails.
#include "fixtures.hpp"

#include "local_storage/replace_file.hpp"

#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <optional>

namespace replace_file_test {

using namespace storage_test;
namespace fs = std::filesystem;
using local_storage::replace_file;
using local_storage::Replaced;

// Writes past `bytes` fail (EFBIG) while it lives, as on a full disk.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered; the hard limit is passed back unchanged, since an unprivileged
  // process could not raise it again and the destructor's restore would fail.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // By default SIGXFSZ ends the process. Ignored, it lets the oversized write return an error
    // that the code under test can handle.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, previous_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // A copy would restore the process-wide limit and handler a second time, the first of them too
  // early.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  void (*previous_handler_)(int) = nullptr;
};

TEST(ReplaceFile, ReplacesWholeWithTheUsualModeAndNeverThroughALink) {
  ScratchDir dir;
  put_file(dir / "FA 101.pdf", bytes_of("ancien"));
  const Bytes content = random_bytes(300000);
  // The mode of a new file depends on the process umask, so it is pinned to 022 for the call; the
  // check below then expects 0644 whatever the caller's environment.
  const mode_t mask = ::umask(022);
  EXPECT_EQ(replace_file(dir / "FA 101.pdf", content), Replaced::done);
  ::umask(mask);
  EXPECT_EQ(file_bytes(dir / "FA 101.pdf"), content);
  EXPECT_EQ(fs::status(dir / "FA 101.pdf").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  put_file(dir / "ailleurs.pdf", bytes_of("cible"));
  // The link points at a real file, so a writer that followed it would change "ailleurs.pdf". The
  // rename instead puts a regular file at the link's own name and leaves the target's bytes alone.
  fs::create_symlink(dir / "ailleurs.pdf", dir / "lien.pdf");
  EXPECT_EQ(replace_file(dir / "lien.pdf", bytes_of("%PDF-n")), Replaced::done);
  EXPECT_FALSE(fs::is_symlink(dir / "lien.pdf"));
  EXPECT_EQ(file_bytes(dir / "lien.pdf"), bytes_of("%PDF-n"));
  EXPECT_EQ(file_bytes(dir / "ailleurs.pdf"), bytes_of("cible"));
  // The exact listing also shows that no temporary file outlived either call.
  EXPECT_THAT(listing(dir.path()), testing::ElementsAre("FA 101.pdf", "ailleurs.pdf", "lien.pdf"));
}

TEST(ReplaceFile, ANewFileOnlyNeverTakesAnExistingName) {
  ScratchDir dir;
  put_file(dir / "copie.xlsx", bytes_of("gardée"));
  // The link dangles: its target does not exist, yet its own name is taken. A check that followed
  // links would find nothing there and create "absent.xlsx".
  fs::create_symlink(dir / "absent.xlsx", dir / "lien.xlsx");
  constexpr local_storage::Replacement new_only{.mode = 0600, .over_existing = false};
  EXPECT_EQ(replace_file(dir / "copie.xlsx", bytes_of("PK-1"), new_only), Replaced::exists);
  EXPECT_EQ(replace_file(dir / "lien.xlsx", bytes_of("PK-2"), new_only), Replaced::exists);
  EXPECT_EQ(replace_file(dir / "nouvelle.xlsx", bytes_of("PK-3"), new_only), Replaced::done);
  EXPECT_EQ(file_bytes(dir / "copie.xlsx"), bytes_of("gardée"));
  EXPECT_FALSE(fs::exists(dir / "absent.xlsx")) << "the link is not followed";
  EXPECT_EQ(file_bytes(dir / "nouvelle.xlsx"), bytes_of("PK-3"));
  EXPECT_EQ(fs::status(dir / "nouvelle.xlsx").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THAT(listing(dir.path()), testing::ElementsAre("copie.xlsx", "lien.xlsx", "nouvelle.xlsx"));
}

// Each failure answers what failed, leaves the previous file byte-identical
// and nothing beside it.
TEST(ReplaceFile, AFailureAtAnyStepKeepsThePreviousFile) {
  // The sizes straddle the 100000-byte limit used below: the 5000 bytes of the previous file fit,
  // while the 200000 of the new one are cut partway.
  const Bytes previous = random_bytes(5000, 2);
  const Bytes larger = random_bytes(200000, 3);
  const struct {
    const char* name;
    const char* target;
    Replaced expected;
  } cases[] = {{"absent folder", "absent/FA.pdf", Replaced::not_created},
               {"a folder at the path", "dossier", Replaced::not_renamed},
               {"a write cut short", "FA.pdf", Replaced::not_written}};
  for (const auto& c : cases) {
    ScratchDir dir;
    fs::create_directory(dir / "dossier");
    put_file(dir / "FA.pdf", previous);
    {
      // The limit applies to the whole process, so the inner scope ends it before the checks and
      // before the next case prepares its files.
      std::optional<FileSizeLimit> full;
      if (c.expected == Replaced::not_written) full.emplace(100000);
      EXPECT_EQ(replace_file(dir / c.target, larger), c.expected) << c.name;
    }
    EXPECT_EQ(file_bytes(dir / "FA.pdf"), previous) << c.name;
    EXPECT_THAT(listing(dir.path()), testing::ElementsAre("FA.pdf", "dossier")) << c.name;
    EXPECT_TRUE(fs::is_empty(dir / "dossier")) << c.name;
  }
  // A bare name has no folder part, and the answer is the same as for a folder that does not
  // exist.
  EXPECT_EQ(replace_file("FA.pdf", larger), Replaced::not_created) << "a name without its folder";
}

}  // namespace replace_file_test
