#include "platform/folders.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

void make_folders(const std::filesystem::path& folder, std::error_code& error) {
  error.clear();
  std::filesystem::path built;
  for (const auto& part : folder.lexically_normal()) {
    if (part.empty()) continue;  // after a trailing separator
    built /= part;
    struct stat status {};
    if (::stat(built.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) continue;
      error = std::make_error_code(std::errc::not_a_directory);
      return;
    }
    if (::mkdir(built.c_str(), folder_mode) != 0) {
      if (errno == EEXIST) continue;  // made meanwhile by another: checked at the end
      error = std::error_code(errno, std::generic_category());
      return;
    }
    // The creation mask may have taken bits away: the mode is set as it is.
    if (::chmod(built.c_str(), folder_mode) != 0) {
      error = std::error_code(errno, std::generic_category());
      return;
    }
  }
  if (!std::filesystem::is_directory(folder, error) && !error) error = std::make_error_code(std::errc::not_a_directory);
}

}  // namespace platform
