// A streaming writer of one stored file, sealed when its path lies in a
// registered profile directory, plain otherwise. After every successful call
// the file on disk is complete and valid: a sealed file always ends with its
// terminal chunk, which the next write overwrites with new data chunks and a
// new terminal chunk. The resumable downloads write their partial files
// through it; nothing is flushed to disk when the writer is dropped.
#pragma once

#include "local_storage/context.hpp"
#include "local_storage/posix_file.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace local_storage {

class BlobWriter {
 public:
  /// Opens or creates the file; with `append`, keeps what it holds (a sealed
  /// file must decode) and continues after it, otherwise starts it afresh.
  static BlobWriter open(const std::filesystem::path& path, bool append);

  /// Appends `bytes`; a sealed file gets data chunks of at most 65,536 bytes.
  void write(std::span<const std::uint8_t> bytes);

  /// Flushes the file's data to the storage device; the sealed-storage error
  /// on failure.
  void sync() const;

 private:
  BlobWriter() = default;
  /// Writes one chunk of `piece` at `offset_` with the index `index_`.
  void record(std::span<const std::uint8_t> piece);

  SharedContext context_;
  std::uint64_t index_ = 0;   // index of the next data chunk
  std::uint64_t offset_ = 0;  // position of the terminal chunk
  sealed::FileHeader header_{};
  posix::UniqueFd file_;
};

}  // namespace local_storage
