// Folders the program creates are private to the user: each folder it makes,
// the missing parents included, is given its mode explicitly, whatever the
// process's creation mask. Folders that exist already keep theirs.
//
//   std::error_code error;
//   platform::make_folders(data_dir / "company-logos", error);
//
// A folder the program writes into below its own data folder is reached
// without following a symbolic link, so that a link planted there does not
// take its files elsewhere:
//
//   platform::make_folders_below(data_dir, data_dir / "decharges", error);
#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

/// The mode of every folder the program creates.
inline constexpr unsigned folder_mode = 0700;

/// Creates `folder` and its missing parents, each with `folder_mode`; sets
/// `error` when it cannot, or when a part of the path is no folder.
void make_folders(const std::filesystem::path& folder, std::error_code& error);

/// make_folders of `base`, followed as it is (the user may have made the data
/// folder a link), then of `folder` below it, each folder below `base` opened
/// from the one above without following a symbolic link: a link there sets
/// `error` (too_many_symbolic_link_levels), wherever it points, and nothing
/// is made past it. A `folder` outside `base` sets invalid_argument.
void make_folders_below(const std::filesystem::path& base, const std::filesystem::path& folder,
                        std::error_code& error);

}  // namespace platform
