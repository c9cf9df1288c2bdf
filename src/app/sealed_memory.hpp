// Bytes handed from one process to another as a sealed memfd: the writer
// sizes it once, writes the bytes and seals it against any change; the
// reader takes it only with those seals and within its bound, so that its
// size is fixed and nothing can shrink under a reader or change what it read.
// Both the window host and its web-process extension use it; it needs the C
// library alone.
//
//   SealedMemory memory = seal_bytes(parts);        // -1 in memory.fd on failure, memory.error says why
//   SealedWriter writer(size); writer.write(part)...; SealedMemory memory = writer.seal();
//   const SealedSize size = sealed_size(fd, bound); // before a byte of it is read
//   read_at(fd, into, offset)                       // its bytes, never mapped
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace app {

/// F_SEAL_SHRINK, F_SEAL_GROW and F_SEAL_WRITE.
int required_seals();

struct SealedMemory {
  int fd = -1;  // owned by the caller
  std::string error;
};

/// Writes a memfd of a size fixed first, then seals it.
class SealedWriter {
 public:
  explicit SealedWriter(std::size_t size);
  ~SealedWriter();
  SealedWriter(const SealedWriter&) = delete;
  SealedWriter& operator=(const SealedWriter&) = delete;

  /// The next bytes; false (and nothing written) past the size or on failure.
  bool write(std::span<const std::uint8_t> bytes);
  /// The memfd, sealed once every byte of its size is written.
  SealedMemory seal();

 private:
  void fail(const char* step);

  int fd_ = -1;
  std::size_t size_;
  std::size_t written_ = 0;
  std::string error_;
};

/// A sealed memfd holding `parts` one after the other.
SealedMemory seal_bytes(std::span<const std::span<const std::uint8_t>> parts);

struct SealedSize {
  std::size_t size = 0;
  bool sealed = false;     // a memfd whose size and bytes cannot change
  bool within = false;     // and its size within the bound
};

/// Looks at `fd` without reading or mapping it.
SealedSize sealed_size(int fd, std::size_t bound);

/// Reads from `offset` until `into` is full or the file ends: the count
/// read, or -1 on a failure (errno says why).
std::ptrdiff_t read_at(int fd, std::span<std::uint8_t> into, std::size_t offset);

}  // namespace app
