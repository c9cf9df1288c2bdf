// The profile registry: normalisation and the longest-prefix lookup.
#include "local_storage/registry.hpp"

#include <mutex>

namespace local_storage {

ProfileRegistry PROFILES;

namespace {

// Whether `directory` is `path` or one of its ancestors, component by
// component, and how many components it has; empty components (from a
// trailing separator) are not counted.
std::optional<std::size_t> prefix_components(const std::filesystem::path& directory,
                                             const std::filesystem::path& path) {
  auto inside = path.begin();
  std::size_t count = 0;
  for (const auto& component : directory) {
    if (component.empty()) continue;
    while (inside != path.end() && inside->empty()) ++inside;
    if (inside == path.end() || *inside != component) return std::nullopt;
    ++inside;
    ++count;
  }
  return count;
}

}  // namespace

std::filesystem::path normalized(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (!error) return canonical;
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty()) return path;
  canonical = std::filesystem::canonical(parent, error);
  if (error) return path;
  return canonical / path.filename();
}

void register_directory(const std::filesystem::path& directory, SharedContext context) {
  std::unique_lock lock(PROFILES.lock_);
  PROFILES.directories_.insert_or_assign(normalized(directory), std::move(context));
  PROFILES.used_.store(true);
}

SharedContext context(const std::filesystem::path& path) {
  // Before the path is resolved: with no profile registered, no lookup needs it.
  if (!PROFILES.used_.load()) return nullptr;
  const std::filesystem::path target = normalized(path);
  std::shared_lock lock(PROFILES.lock_);
  SharedContext found;
  std::size_t best = 0;
  for (const auto& [directory, entry] : PROFILES.directories_) {
    const auto components = prefix_components(directory, target);
    if (components && (!found || *components > best)) {
      found = entry;
      best = *components;
    }
  }
  return found;
}

}  // namespace local_storage
