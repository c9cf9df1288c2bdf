#include "local_storage/blob_writer.hpp"

#include "local_storage/error.hpp"
#include "local_storage/registry.hpp"
#include "local_storage/sealed_reader.hpp"
#include "local_storage/stored_files.hpp"

#include <cassert>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace local_storage {
namespace {

// The raw limit of an existing partial file taken over for appending.
constexpr std::uint64_t append_raw_limit = 115'343'360;

}  // namespace

BlobWriter BlobWriter::open(const std::filesystem::path& path, bool append) {
  BlobWriter writer;
  writer.context_ = context(path);

  bool resumed = false;
  struct stat existing {};
  if (append && writer.context_ && ::stat(path.c_str(), &existing) == 0) {
    // The existing file is authenticated chunk by chunk; it decoded, so its
    // terminal chunk is its last 32 bytes.
    SealedReader reader(*writer.context_, path, default_read_limit, append_raw_limit);
    while (!reader.finished()) reader.next();
    writer.header_ = reader.header();
    writer.offset_ = reader.file_size() - sealed::chunk_overhead;
    writer.index_ = reader.index();
    resumed = true;
  }

  writer.file_ = posix::open_file(path, O_WRONLY | O_CREAT | (append ? 0 : O_TRUNC), 0666);
  if (!writer.context_) {
    if (::lseek(writer.file_.get(), 0, SEEK_END) < 0) throw fail();
    return writer;
  }
  if (!resumed) {
    sealed::fill_random(writer.header_);
    std::vector<std::uint8_t> prefix(sealed::magic.begin(), sealed::magic.end());
    prefix.insert(prefix.end(), writer.header_.begin(), writer.header_.end());
    posix::write_all_at(writer.file_.get(), prefix, 0);
    writer.offset_ = sealed::prefix_size;
    writer.index_ = 0;
  }
  writer.record({});
  return writer;
}

void BlobWriter::write(std::span<const std::uint8_t> bytes) {
  if (!context_) {
    posix::write_all(file_.get(), bytes);
    return;
  }
  while (!bytes.empty()) {
    const auto piece = bytes.first(std::min(bytes.size(), sealed::chunk_capacity));
    record(piece);
    ++index_;
    offset_ += piece.size() + sealed::chunk_overhead;
    bytes = bytes.subspan(piece.size());
  }
  record({});
}

void BlobWriter::record(std::span<const std::uint8_t> piece) {
  assert(context_);
  std::vector<std::uint8_t> chunk(piece.size() + sealed::chunk_overhead);
  context_->seal_chunk(header_, index_, piece, chunk.data());
  posix::write_all_at(file_.get(), chunk, offset_);
}

void BlobWriter::sync() const { posix::sync(file_.get()); }

}  // namespace local_storage
