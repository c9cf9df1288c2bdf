#include "app/sealed_memory.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace app {

int required_seals() { return F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE; }

// Sized once, its pages taken at once, and written, not mapped: here a copy
// through write() costs several times less than page faults on a fresh
// mapping, and no writable mapping is left to keep the seal off.
SealedWriter::SealedWriter(std::size_t size) : size_(size) {
  fd_ = ::memfd_create("corvantile-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd_ < 0) {
    error_ = std::string("memfd_create: ") + std::strerror(errno);
    return;
  }
  if (size > 0 && ::fallocate(fd_, 0, 0, static_cast<off_t>(size)) != 0) fail("fallocate");
}

SealedWriter::~SealedWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void SealedWriter::fail(const char* step) {
  error_ = std::string(step) + ": " + std::strerror(errno);
  ::close(fd_);
  fd_ = -1;
}

bool SealedWriter::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return false;
  if (bytes.size() > size_ - written_) {
    errno = EFBIG;
    fail("write");
    return false;
  }
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(written_));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      fail("pwrite");
      return false;
    }
    done += static_cast<std::size_t>(wrote);
    written_ += static_cast<std::size_t>(wrote);
  }
  return true;
}

SealedMemory SealedWriter::seal() {
  if (fd_ < 0) return {-1, error_};
  if (written_ != size_) {
    errno = ENODATA;
    fail("seal");
    return {-1, error_};
  }
  if (::fcntl(fd_, F_ADD_SEALS, required_seals() | F_SEAL_SEAL) != 0) {
    fail("F_ADD_SEALS");
    return {-1, error_};
  }
  return {std::exchange(fd_, -1), {}};
}

SealedMemory seal_bytes(std::span<const std::span<const std::uint8_t>> parts) {
  std::size_t total = 0;
  for (const auto part : parts) total += part.size();
  SealedWriter writer(total);
  for (const auto part : parts) writer.write(part);
  return writer.seal();
}

SealedSize sealed_size(int fd, std::size_t bound) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & required_seals()) != required_seals()) return {};
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return {};
  const auto size = static_cast<std::size_t>(status.st_size);
  return {size, true, size <= bound};
}

std::ptrdiff_t read_at(int fd, std::span<std::uint8_t> into, std::size_t offset) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::ptrdiff_t>(done);
}

}  // namespace app
