// A sealed file read and authenticated chunk by chunk.
#include "local_storage/sealed_reader.hpp"

#include "local_storage/error.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace local_storage {
namespace {

using sealed::chunk_capacity;
using sealed::chunk_overhead;
using sealed::get_be32;
using sealed::nonce_size;
using sealed::prefix_size;
using sealed::tag_size;

// Reads exactly `bytes.size()` bytes at the current position; fewer before
// the end of the file is a refusal.
void read_exactly(int fd, std::span<std::uint8_t> bytes) {
  std::size_t used = 0;
  while (used < bytes.size()) {
    const ssize_t count = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) throw fail();
    used += static_cast<std::size_t>(count);
  }
}

}  // namespace

SealedReader::SealedReader(const Context& context, const std::filesystem::path& path, std::uint64_t limit,
                           std::uint64_t raw_limit)
    : context_(context), limit_(limit), raw_limit_(raw_limit) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode) ||
      static_cast<std::uint64_t>(entry.st_size) > raw_limit_)
    throw fail();
  file_ = posix::open_file(path, O_RDONLY | O_NOFOLLOW);
  struct stat opened {};
  if (::fstat(file_.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      static_cast<std::uint64_t>(opened.st_size) > raw_limit_)
    throw fail();
  file_size_ = static_cast<std::uint64_t>(opened.st_size);
  if (file_size_ < sealed::minimum_file_size) throw fail();

  std::array<std::uint8_t, prefix_size> prefix{};
  read_exactly(file_.get(), prefix);
  if (!std::equal(sealed::magic.begin(), sealed::magic.end(), prefix.begin())) throw fail();
  std::copy_n(prefix.begin() + sealed::magic.size(), sealed::header_size, header_.begin());
  position_ = prefix_size;
  gcm_ = context_.cipher(false);
  read_chunk_head();
}

SealedReader::~SealedReader() {
  if (!buffer_.empty()) OPENSSL_cleanse(buffer_.data(), buffer_.size());
}

std::uint64_t SealedReader::plaintext_bound() const {
  return std::min(limit_, file_size_ - sealed::minimum_file_size);
}

void SealedReader::read_chunk_head() {
  std::array<std::uint8_t, 4 + nonce_size> head{};
  read_exactly(file_.get(), head);
  const std::uint32_t length = get_be32(head.data());
  position_ += head.size();
  // The chunk, its tag included, must lie inside the file as measured.
  if (length > chunk_capacity || total_ + length > limit_ || file_size_ - position_ < length + tag_size)
    throw fail();
  std::copy(head.begin() + 4, head.end(), nonce_.begin());
  next_length_ = length;
}

void SealedReader::read_into(std::uint8_t* out) {
  if (finished_) throw fail();
  const std::size_t length = next_length_;
  // The ciphertext goes straight to its place and is decrypted there.
  std::array<std::uint8_t, tag_size> tag{};
  read_exactly(file_.get(), {out, length});
  read_exactly(file_.get(), tag);
  if (!context_.open_with(gcm_.get(), header_, index_, nonce_.data(), out, length, tag.data(), out)) {
    OPENSSL_cleanse(out, length);
    throw fail();
  }
  position_ += length + tag_size;
  if (length == 0) {
    // The terminal chunk ends the file: nothing after it, even if the file grew.
    std::uint8_t extra = 0;
    ssize_t count = 0;
    do count = ::read(file_.get(), &extra, 1);
    while (count < 0 && errno == EINTR);
    if (position_ != file_size_ || count != 0) throw fail();
    finished_ = true;
    return;
  }
  total_ += length;
  ++index_;
  // A file cut after a data chunk has lost its terminal chunk.
  if (file_size_ - position_ < chunk_overhead) throw fail();
  read_chunk_head();
}

std::span<const std::uint8_t> SealedReader::next() {
  if (buffer_.empty()) buffer_.resize(chunk_capacity);
  const std::size_t length = next_length_;
  read_into(buffer_.data());
  return {buffer_.data(), length};
}

}  // namespace local_storage
