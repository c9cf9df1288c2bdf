// Sealed memory: a memfd is handed over only once every byte of the size
// fixed first is written, then it can neither change nor shrink nor grow;
// writing past that size or short of it hands nothing over.
#include "app/sealed_memory.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace sealed_memory_test {

using Bytes = std::vector<std::uint8_t>;

// pread takes its own offset, so the result does not depend on where the writer left the file
// position.
Bytes read_all(int fd, std::size_t size) {
  Bytes bytes(size);
  EXPECT_EQ(::pread(fd, bytes.data(), size, 0), static_cast<ssize_t>(size));
  return bytes;
}

TEST(SealedMemory, HoldsThePartsOneAfterTheOtherAndCannotChange) {
  const Bytes first = {1, 2, 3};
  const Bytes empty;
  const Bytes second(70'000, 0xab);
  // The sizes add up to 3 + 0 + 70,000 = 70,003 bytes, and the empty part in the middle must leave
  // no gap. The large part spans many memory pages.
  const std::span<const std::uint8_t> parts[] = {first, empty, second};
  const app::SealedMemory memory = app::seal_bytes(parts);
  ASSERT_GE(memory.fd, 0) << memory.error;

  // The second argument is an inclusive limit: 70,003 is within 70,003 but not within 70,002.
  const app::SealedSize size = app::sealed_size(memory.fd, 70'003);
  EXPECT_TRUE(size.sealed);
  EXPECT_TRUE(size.within);
  EXPECT_EQ(size.size, 70'003U);
  EXPECT_FALSE(app::sealed_size(memory.fd, 70'002).within);
  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(read_all(memory.fd, 70'003), expected);

  // Whoever else holds the fd can change nothing under a reader.
  const std::uint8_t byte = 9;
  EXPECT_EQ(::pwrite(memory.fd, &byte, 1, 0), -1);
  EXPECT_NE(::ftruncate(memory.fd, 1), 0);
  EXPECT_NE(::ftruncate(memory.fd, 80'000), 0);
  // A shared writable mapping would change bytes without any write call, so the write seal has to
  // block it as well.
  EXPECT_EQ(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, memory.fd, 0), MAP_FAILED);
  EXPECT_EQ(::fcntl(memory.fd, F_ADD_SEALS, F_SEAL_FUTURE_WRITE), -1) << "its seals are sealed too";
  ::close(memory.fd);
}

TEST(SealedMemory, AnEmptyBodyIsASealedEmptyMemfd) {
  // No parts is a valid body, told apart from a failure by a real descriptor instead of -1.
  const app::SealedMemory memory = app::seal_bytes({});
  ASSERT_GE(memory.fd, 0) << memory.error;
  const app::SealedSize size = app::sealed_size(memory.fd, 0);
  EXPECT_TRUE(size.sealed && size.within);
  EXPECT_EQ(size.size, 0U);
  ::close(memory.fd);
}

TEST(SealedMemory, WritingPastOrShortOfTheSizeHandsNothingOver) {
  const Bytes four = {1, 2, 3, 4};
  {
    // Four bytes fit in six, but 4 + 4 = 8 do not. The last two would fill the size exactly, yet a
    // writer that has failed stays failed, so a body with a hole is never sealed.
    app::SealedWriter writer(6);
    EXPECT_TRUE(writer.write(four));
    EXPECT_FALSE(writer.write(four)) << "past the size";
    EXPECT_FALSE(writer.write(std::span(four).first(2))) << "nothing once it failed";
    const app::SealedMemory memory = writer.seal();
    EXPECT_EQ(memory.fd, -1);
    EXPECT_FALSE(memory.error.empty());
  }
  {
    app::SealedWriter writer(6);
    EXPECT_TRUE(writer.write(four));
    EXPECT_EQ(writer.seal().fd, -1) << "short of the size";
  }
}

TEST(SealedMemory, WhatIsNoSealedMemfdHasNoSize) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_FALSE(app::sealed_size(ends[0], 100).sealed);
  ::close(ends[0]);
  ::close(ends[1]);
  // Without MFD_ALLOW_SEALING the kernel starts a memfd with its seals locked, and adding the two
  // below would fail. Size seals alone are not enough, since the contents could still change under
  // a reader.
  const int open = ::memfd_create("open", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_FALSE(app::sealed_size(open, 100).sealed);
  ASSERT_EQ(::fcntl(open, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
  EXPECT_FALSE(app::sealed_size(open, 100).sealed) << "still writable";
  ::close(open);
  EXPECT_FALSE(app::sealed_size(-1, 100).sealed);
}

}  // namespace sealed_memory_test
