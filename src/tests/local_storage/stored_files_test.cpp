/*
 * These tests cover how a path decides the way its file is read. Under a directory registered with
 * a context, content is sealed on encoding, unsealed on reading and measured by its plaintext;
 * elsewhere the bytes pass through as they are. The raw reader and the piecewise one are run
 * through the same cases, and the last test ties the raw size limit to the largest sealed file it
 * has to admit.
 */
#include "fixtures.hpp"

#include "local_storage/registry.hpp"
#include "local_storage/stored_files.hpp"

#include <functional>

namespace stored_files_test {

using namespace storage_test;
namespace fs = std::filesystem;
using local_storage::length;
using local_storage::raw_read;
using local_storage::read;

// Whole or in pieces, the same files are read and the same refused.
TEST(RawRead, ReadsRegularFilesWithinTheLimitOnly) {
  ScratchDir dir;
  const Bytes content = random_bytes(1000);
  // 2621443 bytes: the odd 3 at the end leaves a last piece shorter than the others.
  const Bytes large = random_bytes((5u << 20) / 2 + 3);  // several pieces
  put_file(dir / "file.bin", content);
  put_file(dir / "large.bin", large);
  fs::create_symlink(dir / "file.bin", dir / "link.bin");
  fs::create_directory(dir / "folder");

  const std::vector<std::pair<const char*, std::function<Bytes(const fs::path&, std::uint64_t)>>> readers = {
      {"whole", raw_read}, {"in pieces", pieced}};
  for (const auto& [name, reader] : readers) {
    EXPECT_EQ(reader(dir / "file.bin", 1000), content) << name;
    EXPECT_EQ(reader(dir / "large.bin", large.size()), large) << name;
    // The limit is inclusive: 1000 bytes pass at 1000 and are refused at 999, not cut short.
    EXPECT_TRUE(fails_sealed([&] { reader(dir / "file.bin", 999); })) << name;
    EXPECT_TRUE(fails_sealed([&] { reader(dir / "large.bin", large.size() - 1); })) << name;
    // The link leads to a file that would pass by itself, so the refusal is due to the link.
    EXPECT_TRUE(fails_sealed([&] { reader(dir / "link.bin", 1000); })) << name;
    EXPECT_TRUE(fails_sealed([&] { reader(dir / "folder", 1000); })) << name;
    EXPECT_TRUE(fails_sealed([&] { reader(dir / "missing.bin", 1000); })) << name;
  }
  EXPECT_EQ(file_bytes(dir / "file.bin"), content);
}

TEST(PlainPaths, AreReadAsTheyAreEvenWhenTheyHoldASealedFile) {
  ScratchDir dir;
  const Bytes sealed = make_context()->encode(bytes_of("contenu"));
  put_file(dir / "sealed.bin", sealed);
  fs::create_symlink(dir / "sealed.bin", dir / "link.bin");

  EXPECT_EQ(read(dir / "sealed.bin", sealed.size()), sealed);
  EXPECT_EQ(length(dir / "sealed.bin"), sealed.size());
  EXPECT_EQ(length(dir / "link.bin"), sealed.size());  // follows the link
  // "x.bin" does not exist: the path alone settles whether the content is sealed, and an
  // unregistered one returns it unchanged.
  EXPECT_EQ(local_storage::encoded(dir / "x.bin", bytes_of("abc")), bytes_of("abc"));
  EXPECT_TRUE(fails_sealed([&] { length(dir / "missing.bin"); }));
}

TEST(SealedPaths, AreUnsealedWithThePlaintextLimit) {
  ScratchDir dir;
  const auto context = make_context(3, "profil-lecture");
  local_storage::register_directory(dir.path(), context);
  const Bytes plaintext = random_bytes(200000);
  // encoded() returns the bytes to store and the test writes them itself, so the same bytes can be
  // decoded directly and compared again at the end.
  const Bytes stored = local_storage::encoded(dir / "doc.pdf", plaintext);
  put_file(dir / "doc.pdf", stored);

  EXPECT_EQ(context->decode(stored, plaintext.size()), plaintext);
  EXPECT_EQ(read(dir / "doc.pdf", 200000), plaintext);
  // The file on disk is longer, 40 + 200000 + 5 * 32 = 200200 bytes; length answers for the
  // plaintext.
  EXPECT_EQ(length(dir / "doc.pdf"), 200000u);
  EXPECT_TRUE(fails_sealed([&] { read(dir / "doc.pdf", 199999); }));

  // A plain file, a link or a folder where a sealed file is expected.
  put_file(dir / "plain.pdf", plaintext);
  // It points at the valid sealed file, and here length refuses it too, whereas on a plain path
  // length follows links.
  fs::create_symlink(dir / "doc.pdf", dir / "link.pdf");
  fs::create_directory(dir / "folder.pdf");
  for (const char* name : {"plain.pdf", "link.pdf", "folder.pdf", "missing.pdf"}) {
    EXPECT_TRUE(fails_sealed([&] { read(dir / name, 1 << 20); })) << name;
    EXPECT_TRUE(fails_sealed([&] { length(dir / name); })) << name;
  }
  EXPECT_EQ(file_bytes(dir / "doc.pdf"), stored);
  EXPECT_EQ(file_bytes(dir / "plain.pdf"), plaintext);
}

TEST(SealedPaths, RawLimitAdmitsEverySealedFileOfTheLimit) {
  using local_storage::sealed_size_limit;
  // The bound may exceed the real size: empty content takes 72 bytes and is allowed 104, and 65536
  // bytes take 65640 and are allowed 65672. Near the top of the range the sum stops at UINT64_MAX,
  // since wrapping round would give a tiny limit.
  EXPECT_EQ(sealed_size_limit(0), 104u);
  EXPECT_EQ(sealed_size_limit(65536), 65536u + 32 + 104);
  EXPECT_EQ(sealed_size_limit(UINT64_MAX - 10), UINT64_MAX);
  // An encoded file of the limit's size always passes the raw check.
  const auto context = make_context();
  // The sizes sit on both sides of a chunk border, where one more byte costs a further 32.
  for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 131072u}) {
    const std::size_t file_size = context->encode(random_bytes(size)).size();
    EXPECT_LE(file_size, sealed_size_limit(size)) << size;
  }
}

}  // namespace stored_files_test
