#include "platform/folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// A folder descriptor closed as the scope ends.
class Folder {
 public:
  explicit Folder(int descriptor) : descriptor_(descriptor) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int get() const { return descriptor_; }
  void reset(int descriptor) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = descriptor;
  }

 private:
  int descriptor_;
};

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

void make_folders_below(const std::filesystem::path& base, const std::filesystem::path& folder,
                        std::error_code& error) {
  const std::filesystem::path relative = folder.lexically_normal().lexically_relative(base.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") {
    error = std::make_error_code(std::errc::invalid_argument);
    return;
  }
  make_folders(base, error);
  if (error) return;
  Folder current(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) {
    error = last_error();
    return;
  }
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    bool made = false;
    int next = ::openat(current.get(), part.c_str(), folder_flags);
    if (next < 0 && errno == ENOENT) {
      made = ::mkdirat(current.get(), part.c_str(), folder_mode) == 0;
      if (!made && errno != EEXIST) {  // made meanwhile by another: opened as it is
        error = last_error();
        return;
      }
      next = ::openat(current.get(), part.c_str(), folder_flags);
    }
    if (next < 0) {
      // With O_DIRECTORY a link is refused as no folder: told apart here.
      error = last_error();
      struct stat status {};
      if (::fstatat(current.get(), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
        error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
      return;
    }
    current.reset(next);
    // The creation mask may have taken bits away: the mode is set as it is.
    if (made && ::fchmod(current.get(), folder_mode) != 0) {
      error = last_error();
      return;
    }
  }
  error.clear();
}

}  // namespace platform
