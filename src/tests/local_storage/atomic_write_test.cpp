/*
 * Checks how whole files are put on disk and where a partial download resumes. atomic_write seals
 * its content under a directory registered with a context and stores it plain elsewhere, while
 * atomic_raw stores the bytes as given. Both go through the write gate first, so a Pause refuses
 * them before the disk changes. download_offset counts the plain bytes a partial file holds, and
 * moves a torn one aside to restart at 0. Registry and gate are reached without being passed in,
 * so each test works in its own scratch directory and ends its pause itself.
 */
#include "fixtures.hpp"

#include "local_storage/atomic_write.hpp"
#include "local_storage/blob_writer.hpp"
#include "local_storage/registry.hpp"
#include "local_storage/stored_files.hpp"
#include "local_storage/write_gate.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <regex>
#include <thread>

namespace atomic_write_test {

using namespace storage_test;
namespace fs = std::filesystem;
using local_storage::atomic_raw;
using local_storage::atomic_write;
using local_storage::download_offset;

TEST(AtomicWrite, ReplacesWholeWithMode0600AndLeavesNoTemporaryFile) {
  ScratchDir dir;
  put_file(dir / "logo.png", bytes_of("ancien"));
  const Bytes content = random_bytes(100000);
  atomic_write(dir / "logo.png", content);
  EXPECT_EQ(file_bytes(dir / "logo.png"), content);
  EXPECT_EQ(fs::status(dir / "logo.png").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  atomic_raw(dir / "new.json", bytes_of("{}"));
  // The exact listing is what proves that no temporary file stays beside the two destinations.
  EXPECT_THAT(listing(dir.path()), testing::ElementsAre("logo.png", "new.json"));
}

TEST(AtomicWrite, SealsInsideARegisteredDirectoryOnly) {
  ScratchDir dir;
  fs::create_directory(dir / "profile");
  const auto context = make_context(21, "profil-écriture");
  local_storage::register_directory(dir / "profile", context);
  const Bytes draft = bytes_of(R"({"brouillon":"fiche FA n° 12"})");

  atomic_write(dir / "profile/draft.json", draft);
  const Bytes stored = file_bytes(dir / "profile/draft.json");
  // The first eight bytes mark a sealed file. Decoding with the context directly and reading
  // through the registry must then give the same draft.
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 8), "CVSAEAD2");
  EXPECT_EQ(context->decode(stored, draft.size()), draft);
  EXPECT_EQ(local_storage::read(dir / "profile/draft.json", 1000), draft);

  // A file written in several blocks of chunks is the file encode() makes:
  // every data chunk full but the last.
  const Bytes plan = random_bytes(40 * 65536 + 123);
  atomic_write(dir / "profile/plan.pdf", plan);
  const Bytes sealed_plan = file_bytes(dir / "profile/plan.pdf");
  std::vector<std::uint32_t> lengths(40, 65536);
  lengths.insert(lengths.end(), {123, 0});
  EXPECT_EQ(chunk_lengths(sealed_plan), lengths);
  // Only the sizes are compared with encode(); the content is checked by reading the file back.
  EXPECT_EQ(sealed_plan.size(), context->encode(plan).size());
  EXPECT_EQ(local_storage::read(dir / "profile/plan.pdf", plan.size()), plan);

  // The parent of a registered directory is not covered by the registration, so the same draft is
  // stored there in plain.
  atomic_write(dir / "draft.json", draft);
  EXPECT_EQ(file_bytes(dir / "draft.json"), draft);
  // atomic_raw stores what it is given, even in a sealed place.
  atomic_raw(dir / "profile/raw.bin", draft);
  EXPECT_EQ(file_bytes(dir / "profile/raw.bin"), draft);
}

TEST(AtomicWrite, FailuresLeaveTheDestinationAndCreateNothing) {
  ScratchDir dir;
  fs::create_directory(dir / "folder");
  put_file(dir / "kept.bin", bytes_of("gardé"));
  // The three destinations fail for different reasons: a missing folder, which must not be
  // created, an existing directory, and a relative path. The listing afterwards would show a
  // folder or temporary file left by any of them.
  EXPECT_TRUE(fails_sealed([&] { atomic_write(dir / "absent/file.bin", bytes_of("x")); }));
  EXPECT_TRUE(fails_sealed([&] { atomic_write(dir / "folder", bytes_of("x")); }));
  EXPECT_TRUE(fails_sealed([&] { atomic_write("relative-name.bin", bytes_of("x")); }));
  EXPECT_THAT(listing(dir.path()), testing::ElementsAre("folder", "kept.bin"));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(AtomicWrite, PausedWritesAreRefusedBeforeAnythingIsTouched) {
  ScratchDir dir;
  put_file(dir / "kept.bin", bytes_of("gardé"));
  {
    // The pause lasts as long as this object, so the inner block decides when writes are allowed
    // again.
    const auto pause = local_storage::write_gate::Pause::begin();
    // Both functions have the same signature, so one loop puts them through the same checks.
    for (auto write : {&atomic_write, &atomic_raw}) {
      try {
        write(dir / "kept.bin", bytes_of("nouveau"));
        ADD_FAILURE() << "write accepted during the pause";
      } catch (const domain::AppError& error) {
        EXPECT_EQ(error, local_storage::write_gate::paused_error());
      }
    }
    EXPECT_THAT(listing(dir.path()), testing::ElementsAre("kept.bin"));
    EXPECT_EQ(file_bytes(dir / "kept.bin"), bytes_of("gardé"));
  }
  atomic_write(dir / "kept.bin", bytes_of("nouveau"));
  EXPECT_EQ(file_bytes(dir / "kept.bin"), bytes_of("nouveau"));
}

// The writer is held at the gate while the pause begins, and must notice it once let in. That
// works only if the pause is checked after the gate is entered; a check made beforehand would let
// the file through.
TEST(AtomicWrite, AWriterWaitingForTheBackupSeesThePauseItBegan) {
  ScratchDir dir;
  std::optional<domain::AppError> refusal;
  // Declared outside the block so that the pause outlives the exclusive hold. If it ended with the
  // block, the released writer could find no pause and write.
  std::optional<local_storage::write_gate::Pause> pause;
  std::thread writer;
  {
    const auto copying = local_storage::write_gate::WRITES.exclusive();
    writer = std::thread([&] {
      try {
        atomic_write(dir / "late.bin", bytes_of("x"));
      } catch (const domain::AppError& error) {
        refusal = error;
      }
    });
    // A writer slower than this meets the pause on arrival and is refused all the same, so the
    // delay affects which path is exercised but not the result.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // lets the writer reach the gate
    pause.emplace(local_storage::write_gate::Pause::begin());
  }
  // Joined before the pause ends, so the writer cannot slip through, and before refusal is read,
  // since the writer's thread sets it.
  writer.join();
  pause.reset();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(*refusal, local_storage::write_gate::paused_error());
  EXPECT_FALSE(fs::exists(dir / "late.bin"));
}

class DownloadOffset : public testing::Test {
 protected:
  // Registered before SetUp creates the folder: the registration is made for a path that does not
  // exist yet.
  DownloadOffset() { local_storage::register_directory(dir / "sealed", make_context(31, "téléchargements")); }
  void SetUp() override { fs::create_directory(dir / "sealed"); }

  // A sealed partial file of three full chunks and its terminal chunk.
  fs::path partial(const std::string& name) {
    const fs::path path = dir / "sealed" / name;
    // The writer is a temporary, destroyed at the end of this statement, so the file is no longer
    // being written when a test cuts or reads it.
    local_storage::BlobWriter::open(path, false).write(random_bytes(3 * 65536));
    return path;
  }
  static void cut(const fs::path& path, std::size_t bytes) { fs::resize_file(path, fs::file_size(path) - bytes); }

  ScratchDir dir;
};

TEST_F(DownloadOffset, CountsWhatAWholeFileHolds) {
  EXPECT_EQ(download_offset(dir / "sealed/absent.pdf.part"), 0u);
  // The offset counts plain bytes, 3 * 65536 = 196608, and not the larger size of the sealed file.
  // Outside the sealed folder the two are the same.
  EXPECT_EQ(download_offset(partial("notice.pdf.part")), 196608u);
  put_file(dir / "plain.pdf.part", random_bytes(1234));
  EXPECT_EQ(download_offset(dir / "plain.pdf.part"), 1234u);
}

TEST_F(DownloadOffset, SetsAsideATornPartialFileAndRestarts) {
  const fs::path path = partial("x.pdf.part");
  // The cut damages only the end of the file, yet the offset falls back to 0 and not to the last
  // intact chunk.
  cut(path, 10);
  const Bytes torn = file_bytes(path);
  EXPECT_EQ(download_offset(path), 0u);
  EXPECT_FALSE(fs::exists(path));
  const auto names = listing(dir / "sealed");
  ASSERT_EQ(names.size(), 1u);
  // The .part ending gives way to .interrupted- and a random version 4 UUID, so files set aside
  // one after another do not overwrite each other.
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(x\.pdf\.interrupted-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})")))
      << names[0];
  EXPECT_EQ(file_bytes(dir / "sealed" / names[0]), torn);
}

TEST_F(DownloadOffset, LeavesOtherUnreadableFilesWhereTheyAre) {
  const fs::path pdf = partial("x.pdf");
  cut(pdf, 10);
  const fs::path target = partial("target.bin");
  cut(target, 10);
  // The link's name ends in .part and its target is torn, so only its being a link keeps it from
  // being set aside. The torn x.pdf stays in place because its name lacks that ending.
  fs::create_symlink(target, dir / "sealed/link.part");
  const std::vector<std::string> before = listing(dir / "sealed");

  EXPECT_TRUE(fails_sealed([&] { download_offset(pdf); }));
  EXPECT_TRUE(fails_sealed([&] { download_offset(dir / "sealed/link.part"); }));
  EXPECT_EQ(listing(dir / "sealed"), before);
}

}  // namespace atomic_write_test
