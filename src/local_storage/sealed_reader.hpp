// Reading a sealed file from disk one chunk at a time.
//
// The reader holds the file open and one chunk in memory: each chunk is
// authenticated before its plaintext is handed out, with the same refusals
// as Context::decode (lengths, limit, order, foreign chunks). Only the end
// of the file is known last: a file cut after a complete chunk, or with
// bytes after its terminal chunk, is refused by the call that reaches its
// end, so a caller keeps nothing of a stream before that call succeeds.
#pragma once

#include "local_storage/context.hpp"
#include "local_storage/posix_file.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace local_storage {

class SealedReader {
 public:
  /// Opens the sealed file at `path` (a regular file, never through a
  /// symbolic link) of at most `limit` plaintext bytes and `raw_limit` bytes
  /// on disk; its size is checked against `raw_limit` before anything is read.
  SealedReader(const Context& context, const std::filesystem::path& path, std::uint64_t limit,
               std::uint64_t raw_limit);
  SealedReader(const SealedReader&) = delete;
  SealedReader& operator=(const SealedReader&) = delete;
  ~SealedReader();

  /// True once the terminal chunk was read and found to end the file.
  bool finished() const { return finished_; }
  /// The plaintext length of the next chunk; 0 for the terminal chunk.
  std::size_t next_length() const { return next_length_; }

  /// Authenticates the next chunk and decrypts it into `out`, which has room
  /// for next_length() bytes; a terminal chunk also checks the end of the file.
  void read_into(std::uint8_t* out);
  /// The next chunk's plaintext, in the reader's own buffer until the next call.
  std::span<const std::uint8_t> next();

  /// Data chunks read so far, that is the index of the next chunk.
  std::uint64_t index() const { return index_; }
  std::uint64_t file_size() const { return file_size_; }
  const sealed::FileHeader& header() const { return header_; }
  /// An upper bound of the plaintext length, from the file size and the limit.
  std::uint64_t plaintext_bound() const;

 private:
  /// Reads the 16 bytes of the next chunk's length and nonce.
  void read_chunk_head();

  const Context& context_;
  posix::UniqueFd file_;
  std::uint64_t limit_;
  std::uint64_t raw_limit_;
  std::uint64_t file_size_ = 0;
  std::uint64_t position_ = 0;  // file position of the next chunk's ciphertext
  std::uint64_t total_ = 0;
  std::uint64_t index_ = 0;
  sealed::FileHeader header_{};
  std::array<std::uint8_t, sealed::nonce_size> nonce_{};
  std::size_t next_length_ = 0;
  bool finished_ = false;
  Context::Cipher gcm_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace local_storage
