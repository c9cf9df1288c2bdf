#include "updates/installation_lock.hpp"

#include "platform/folders.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace updates {

std::expected<InstallationLock, InstallationLock::Refusal> InstallationLock::take(
    const std::filesystem::path& data_dir) {
  const std::filesystem::path folder = data_dir / "updates";
  std::error_code error;
  platform::make_folders_below(data_dir, folder, error);
  if (error) return std::unexpected(Refusal::unavailable);
  const int descriptor = ::open((folder / "installation.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0) return std::unexpected(Refusal::unavailable);
  InstallationLock lock(descriptor);  // closes the file on every path from here
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) return std::unexpected(Refusal::held);
  return lock;
}

InstallationLock::~InstallationLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace updates
