/*
 * Checks BlobWriter, which writes a file piece by piece and leaves it readable after each call.
 * Under a registered directory the file is a header, the data chunks and an empty terminal chunk;
 * elsewhere it is the raw bytes. The second argument of open chooses between continuing an
 * existing file (true) and starting afresh (false). Continuing a sealed file requires that it
 * decodes; otherwise open refuses and leaves it as it was.
 */
#include "fixtures.hpp"

#include "local_storage/blob_writer.hpp"
#include "local_storage/registry.hpp"
#include "local_storage/stored_files.hpp"

#include <gmock/gmock.h>

namespace blob_writer_test {

using namespace storage_test;
using local_storage::BlobWriter;
using testing::ElementsAre;

class SealedWriter : public testing::Test {
 protected:
  SealedWriter() { local_storage::register_directory(dir.path(), context); }
  ScratchDir dir;
  local_storage::SharedContext context = make_context(11, "profil-flux");
};

TEST_F(SealedWriter, FileIsWholeAfterEveryCallAndResumesAfterItsLastChunk) {
  const auto path = dir / "notice.pdf.part";
  const Bytes content = random_bytes(70015);
  {
    BlobWriter writer = BlobWriter::open(path, false);
    // An empty sealed file already takes 72 bytes, its header and terminal chunk, so it can be
    // read before anything is written.
    EXPECT_EQ(file_bytes(path).size(), 72u);
    EXPECT_TRUE(local_storage::read(path, 0).empty());
    writer.write({content.data(), 10});
    EXPECT_EQ(local_storage::length(path), 10u);
    writer.write({content.data() + 10, 70000});
    writer.write({});
  }
  // Each write starts its own chunk and does not fill up the one before: 10, then 70000 split into
  // 65536 and 4464. The empty write adds none, and the terminal chunk moves to the end.
  EXPECT_THAT(chunk_lengths(file_bytes(path)), ElementsAre(10, 65536, 4464, 0));
  EXPECT_EQ(local_storage::read(path, 1 << 20), Bytes(content.begin(), content.begin() + 70010));

  BlobWriter::open(path, true).write({content.data() + 70010, 5});
  EXPECT_THAT(chunk_lengths(file_bytes(path)), ElementsAre(10, 65536, 4464, 5, 0));
  EXPECT_EQ(local_storage::read(path, 1 << 20), content);

  // Opening afresh starts a new file under a new header.
  const Bytes before = file_bytes(path);
  BlobWriter::open(path, false);
  const Bytes after = file_bytes(path);
  EXPECT_EQ(after.size(), 72u);
  // Compares the 32 header bytes after the eight-byte marker.
  EXPECT_FALSE(std::equal(after.begin() + 8, after.begin() + 40, before.begin() + 8));
}

TEST_F(SealedWriter, AppendingToAFileThatDoesNotDecodeIsRefusedAndLeavesIt) {
  // Continuing a file that does not exist creates it.
  BlobWriter::open(dir / "new.part", true).write(bytes_of("abc"));
  EXPECT_EQ(local_storage::read(dir / "new.part", 3), bytes_of("abc"));

  Bytes torn = file_bytes(dir / "new.part");
  torn.resize(torn.size() - 10);
  put_file(dir / "torn.part", torn);
  // A file of zero bytes is not an empty sealed file, as it lacks the header and terminal chunk,
  // so it is refused like the torn one.
  put_file(dir / "empty.part", {});
  for (const char* name : {"torn.part", "empty.part"}) {
    const Bytes stored = file_bytes(dir / name);
    EXPECT_TRUE(fails_sealed([&] { BlobWriter::open(dir / name, true); })) << name;
    EXPECT_EQ(file_bytes(dir / name), stored) << name;
  }
}

TEST(PlainWriter, AppendsRawBytes) {
  ScratchDir dir;
  const auto path = dir / "plain.part";
  BlobWriter::open(path, false).write(bytes_of("début"));
  BlobWriter::open(path, true).write(bytes_of(" suite"));
  EXPECT_EQ(file_bytes(path), bytes_of("début suite"));
  BlobWriter::open(path, false).write(bytes_of("x"));
  EXPECT_EQ(file_bytes(path), bytes_of("x"));
}

TEST(PlainWriter, MissingFolderIsTheSealedStorageError) {
  ScratchDir dir;
  EXPECT_TRUE(fails_sealed([&] { BlobWriter::open(dir / "absent" / "x.part", false); }));
}

}  // namespace blob_writer_test
