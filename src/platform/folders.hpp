// Folders the program creates are private to the user: each folder it makes,
// the missing parents included, is given its mode explicitly, whatever the
// process's creation mask. Folders that exist already keep theirs.
//
//   std::error_code error;
//   platform::make_folders(data_dir / "company-logos", error);
#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

/// The mode of every folder the program creates.
inline constexpr unsigned folder_mode = 0700;

/// Creates `folder` and its missing parents, each with `folder_mode`; sets
/// `error` when it cannot, or when a part of the path is no folder.
void make_folders(const std::filesystem::path& folder, std::error_code& error);

}  // namespace platform
