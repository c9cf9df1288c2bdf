#include "app/private_files.hpp"

#include "platform/folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace fs = std::filesystem;

void make_private_folder(const fs::path& folder, std::error_code& error) {
  platform::make_folders(folder, error);
  if (error) return;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
}

void make_private_file(const fs::path& file, std::error_code& error) {
  error.clear();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = std::error_code(errno, std::generic_category());
    return;
  }
  if (::fchmod(fd, 0600) != 0) error = std::error_code(errno, std::generic_category());
  ::close(fd);
}

}  // namespace app
