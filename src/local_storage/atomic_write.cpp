#include "local_storage/atomic_write.hpp"

#include "common/uuid.hpp"
#include "local_storage/error.hpp"
#include "local_storage/posix_file.hpp"
#include "local_storage/registry.hpp"
#include "local_storage/stored_files.hpp"
#include "updates/backup.hpp"

#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace local_storage {

std::string temporary_name() {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 6> random{};
  sealed::fill_random(random);
  std::string name = ".tmp";
  for (std::uint8_t byte : random) name.push_back(alphabet[byte % (sizeof alphabet - 1)]);
  return name;
}

namespace {

constexpr int name_attempts = 16;

// A temporary file beside the destination, removed unless it was renamed.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& directory) {
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
      path_ = directory / temporary_name();
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        file_ = posix::UniqueFd(fd);
        return;
      }
      if (errno != EEXIST && errno != EINTR) break;
    }
    throw fail();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!renamed_) ::unlink(path_.c_str());
  }

  int fd() const { return file_.get(); }

  void rename_to(const std::filesystem::path& destination) {
    if (::rename(path_.c_str(), destination.c_str()) != 0) throw fail();
    renamed_ = true;
  }

  void close() { file_.reset(); }

 private:
  std::filesystem::path path_;
  posix::UniqueFd file_;
  bool renamed_ = false;
};

// `fill` writes the new content into the temporary file.
void replace(const std::filesystem::path& path, const std::function<void(int)>& fill) {
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty()) throw fail();
  std::error_code error;
  const std::filesystem::path directory = std::filesystem::canonical(parent, error);
  if (error) throw fail();

  TemporaryFile temporary(directory);
  fill(temporary.fd());
  posix::sync(temporary.fd());
  temporary.rename_to(path);
  temporary.close();
  posix::sync_directory(parent);
}

// The replacement under the pre-update write gate.
void gated_replace(const std::filesystem::path& path, const std::function<void(int)>& fill) {
  using namespace updates::backup;
  if (PAUSED.load()) throw paused_error();
  const WriteGate::Shared gate = WRITES.shared();
  // A backup sets the flag before it waits for the gate: look again now it is held.
  if (PAUSED.load()) throw paused_error();
  replace(path, fill);
}

}  // namespace

void atomic_raw(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  gated_replace(path, [bytes](int fd) { posix::write_all(fd, bytes); });
}

// A sealed file is written as it is sealed, a few chunks at a time, never
// held whole in memory; the gate is consulted before any sealing.
void atomic_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const SharedContext sealed = context(path);
  if (!sealed) return atomic_raw(path, bytes);
  gated_replace(path, [&](int fd) {
    sealed->encode_to(bytes, [fd](std::span<const std::uint8_t> block) { posix::write_all(fd, block); });
  });
}

std::uint64_t download_offset(const std::filesystem::path& path) {
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0) return 0;
  try {
    return length(path);
  } catch (const domain::AppError&) {
    if (!context(path) || path.extension() != ".part") throw;
  }
  struct stat entry {};
  const std::filesystem::path parent = path.parent_path();
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode) || parent.empty()) throw fail();

  std::filesystem::path interrupted = path;
  try {
    interrupted.replace_extension("interrupted-" + common::Uuid::v4().to_string());
  } catch (const std::runtime_error&) {
    throw fail();
  }
  if (::rename(path.c_str(), interrupted.c_str()) != 0) throw fail();
  posix::sync_directory(parent);
  return 0;
}

}  // namespace local_storage
