#include "app/web_extension_dir.hpp"

#include "app/build_settings.hpp"
#include "domain/log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace app {

namespace {

// Of this user or of root, and writable by no one else.
bool owned_here(const struct stat& status) {
  return (status.st_uid == ::geteuid() || status.st_uid == 0) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::optional<std::filesystem::path> trusted_extension_dir(std::span<const std::filesystem::path> places) {
  for (const std::filesystem::path& place : places) {
    struct stat status {};
    if (::lstat(place.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    bool owned = owned_here(status);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(place, error))
      owned = owned && ::lstat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode) && owned_here(status);
    if (owned && !error) return place;
    domain::logger()->warn("The web extension directory {} is not this user's alone: it is not loaded", place.string());
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> web_extension_dir() {
  std::vector<std::filesystem::path> places;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) places.push_back(program.parent_path() / "web-extension");
  places.emplace_back(build_settings::web_extension_dir);
  return trusted_extension_dir(places);
}

}  // namespace app
