// Which pre-update backups may be deleted. A backup is a folder named by a
// UUID in updates/backups holding backup.json; the storage clean-up deletes
// what disposable() lists and keeps everything else.
//
//   for (const auto& folder : updates::backup::disposable(data_dir / "updates" / "backups", 1)) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace updates::backup {

/// The backup folders of `folder` that may be deleted: first, in listing
/// order, those without backup.json or whose "complete" is false; then the
/// complete ones beyond the `keep` newest (by "createdAt", else by the
/// modification time of backup.json), newest first. A folder whose
/// backup.json is not a regular file or not JSON, or whose "complete" is not
/// a boolean, is kept. A missing folder, or a link or a file in its place, has none. Throws
/// std::filesystem::filesystem_error when the folder, an entry or a
/// backup.json cannot be read.
std::vector<std::filesystem::path> disposable(const std::filesystem::path& folder, std::uint64_t keep);

/// Deletes what disposable(folder, 2) lists, in its order; stops at the
/// first failure (std::filesystem::filesystem_error). How many were deleted.
std::size_t prune(const std::filesystem::path& folder);

}  // namespace updates::backup
