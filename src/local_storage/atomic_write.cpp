#include "local_storage/atomic_write.hpp"

#include "common/uuid.hpp"
#include "local_storage/error.hpp"
#include "local_storage/posix_file.hpp"
#include "local_storage/registry.hpp"
#include "local_storage/stored_files.hpp"
#include "local_storage/write_gate.hpp"

#include <cerrno>
#include <cstdio>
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
// None after repeated name clashes or any other failure to create it.
class TemporaryFile {
 public:
  TemporaryFile(const std::filesystem::path& directory, unsigned mode) {
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
      path_ = directory / temporary_name();
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) {
        file_ = posix::UniqueFd(fd);
        return;
      }
      if (errno != EEXIST && errno != EINTR) return;
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    file_.reset();
    if (!path_.empty() && !renamed_) ::unlink(path_.c_str());
  }

  bool created() const { return static_cast<bool>(file_); }
  int fd() const { return file_.get(); }
  void close() { file_.reset(); }

  // The temporary file under the destination's name; `errno` tells a refusal apart.
  bool rename_to(const std::filesystem::path& destination, bool over_existing) {
    renamed_ = over_existing ? ::rename(path_.c_str(), destination.c_str()) == 0 : move_beside(destination);
    return renamed_;
  }

 private:
  // Only where nothing has the name: a file system that cannot rename so
  // (RENAME_NOREPLACE) gets a link, refused as well when the name is taken.
  bool move_beside(const std::filesystem::path& destination) {
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(path_.c_str(), destination.c_str()) != 0) return false;
    ::unlink(path_.c_str());
    return true;
  }

  std::filesystem::path path_;
  posix::UniqueFd file_;
  bool renamed_ = false;
};

}  // namespace

Replaced replace_whole(const std::filesystem::path& path, const std::function<void(int)>& fill, Replacement how) {
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty() || !path.has_filename()) return Replaced::not_created;
  TemporaryFile temporary(parent, how.mode);
  if (!temporary.created()) return Replaced::not_created;
  try {
    fill(temporary.fd());
    posix::sync(temporary.fd());
  } catch (const std::exception&) {
    return Replaced::not_written;
  }
  temporary.close();
  if (!temporary.rename_to(path, how.over_existing))
    return !how.over_existing && errno == EEXIST ? Replaced::exists : Replaced::not_renamed;
  try {
    posix::sync_directory(parent);
  } catch (const std::exception&) {
    return Replaced::not_synced;
  }
  return Replaced::done;
}

namespace {

// The replacement under the pre-update write gate.
void gated_replace(const std::filesystem::path& path, const std::function<void(int)>& fill) {
  using namespace local_storage::write_gate;
  if (PAUSED.load()) throw paused_error();
  const WriteGate::Shared gate = WRITES.shared();
  // A backup sets the flag before it waits for the gate: look again now it is held.
  if (PAUSED.load()) throw paused_error();
  if (replace_whole(path, fill) != Replaced::done) throw fail();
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
