#include "local_storage/stored_files.hpp"

#include "local_storage/error.hpp"
#include "local_storage/posix_file.hpp"
#include "local_storage/registry.hpp"
#include "local_storage/sealed_reader.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace local_storage {

std::uint64_t sealed_size_limit(std::uint64_t limit) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t overhead = limit / sealed::chunk_capacity * sealed::chunk_overhead + 104;
  return limit > max - overhead ? max : limit + overhead;
}

namespace {

struct PlainFile {
  posix::UniqueFd file;
  std::uint64_t size;
};

// A regular file of at most `limit` bytes, opened for reading.
PlainFile open_plain(const std::filesystem::path& path, std::uint64_t limit) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode) ||
      static_cast<std::uint64_t>(entry.st_size) > limit)
    throw fail();
  // O_NOFOLLOW: a symbolic link put in place after the check is refused too.
  return {posix::open_file(path, O_RDONLY | O_NOFOLLOW), static_cast<std::uint64_t>(entry.st_size)};
}

// One byte past the limit is read, to see a file that grew since the check.
std::uint64_t ceiling_of(std::uint64_t limit) {
  return limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
}

}  // namespace

std::vector<std::uint8_t> raw_read(const std::filesystem::path& path, std::uint64_t limit) {
  const auto [file, size] = open_plain(path, limit);
  const std::uint64_t ceiling = ceiling_of(limit);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used >= ceiling) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(ceiling, used * 2)));
    }
    const ssize_t count = ::read(file.get(), bytes.data() + used, bytes.size() - used);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw fail();
    if (count == 0) break;
    used += static_cast<std::size_t>(count);
  }
  if (used > limit) throw fail();
  bytes.resize(used);
  return bytes;
}

// The plaintext is allocated once, at a bound a little above its length,
// and each chunk's ciphertext is read into its place and decrypted there.
std::vector<std::uint8_t> read(const std::filesystem::path& path, std::uint64_t limit) {
  const SharedContext sealed = context(path);
  if (!sealed) return raw_read(path, limit);
  SealedReader reader(*sealed, path, limit, sealed_size_limit(limit));
  std::vector<std::uint8_t> plaintext(static_cast<std::size_t>(reader.plaintext_bound()));
  std::size_t used = 0;
  try {
    while (!reader.finished()) {
      const std::size_t length = reader.next_length();
      reader.read_into(plaintext.data() + used);
      used += length;
    }
  } catch (...) {
    OPENSSL_cleanse(plaintext.data(), used);
    throw;
  }
  plaintext.resize(used);
  return plaintext;
}

void read_in_pieces(const std::filesystem::path& path, std::uint64_t limit,
                    const std::function<void(std::span<const std::uint8_t>)>& take) {
  if (const SharedContext sealed = context(path)) {
    SealedReader reader(*sealed, path, limit, sealed_size_limit(limit));
    while (!reader.finished()) take(reader.next());
    return;
  }
  const auto [file, size] = open_plain(path, limit);
  const std::uint64_t ceiling = ceiling_of(limit);
  // No larger than the file (and one byte to see it end), so small files cost no 1 MiB buffer.
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>({ceiling, 1u << 20, size + 1})));
  std::uint64_t used = 0;
  while (used < ceiling) {
    const ssize_t count = ::read(file.get(), piece.data(), std::min<std::uint64_t>(piece.size(), ceiling - used));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw fail();
    if (count == 0) break;
    used += static_cast<std::uint64_t>(count);
    if (used > limit) throw fail();
    take({piece.data(), static_cast<std::size_t>(count)});
  }
}

std::uint64_t length(const std::filesystem::path& path) {
  if (const SharedContext sealed = context(path)) {
    // Every chunk authenticated, one at a time.
    SealedReader reader(*sealed, path, default_read_limit, sealed_size_limit(default_read_limit));
    std::uint64_t total = 0;
    while (!reader.finished()) total += reader.next().size();
    return total;
  }
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) throw fail();
  return static_cast<std::uint64_t>(target.st_size);
}

std::vector<std::uint8_t> encoded(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  if (const SharedContext sealed = context(path)) return sealed->encode(bytes);
  return {bytes.begin(), bytes.end()};
}

}  // namespace local_storage
