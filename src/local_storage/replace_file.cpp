#include "local_storage/replace_file.hpp"

#include "local_storage/atomic_write.hpp"
#include "local_storage/posix_file.hpp"

#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace local_storage {
namespace {

constexpr int temporary_attempts = 16;

// A fresh hidden file beside `path` (its short name leaves room for a chosen
// name of 255 bytes); none after repeated name clashes or any other failure.
std::optional<std::filesystem::path> temporary_beside(const std::filesystem::path& path, posix::UniqueFd& file) {
  for (int attempt = 0; attempt < temporary_attempts; ++attempt) {
    std::filesystem::path candidate = path.parent_path() / temporary_name();
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file = posix::UniqueFd(fd);
      return candidate;
    }
    if (errno != EEXIST && errno != EINTR) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Replaced replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  posix::UniqueFd file;
  const std::optional<std::filesystem::path> temporary = temporary_beside(path, file);
  if (!temporary) return Replaced::not_written;
  Replaced failure = Replaced::not_written;
  try {
    posix::write_all(file.get(), bytes);
    posix::sync(file.get());
    file.reset();
    failure = Replaced::not_renamed;
    std::filesystem::rename(*temporary, path);
  } catch (const std::exception&) {
    file.reset();
    std::error_code ignored;
    std::filesystem::remove(*temporary, ignored);
    return failure;
  }
  try {
    posix::sync_directory(path.parent_path());
  } catch (const std::exception&) {
    // The file is in place; only its durability across a crash is unsure.
  }
  return Replaced::done;
}

}  // namespace local_storage
