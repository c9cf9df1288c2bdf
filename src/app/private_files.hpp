// The application's own folders and files are private to the user: folders
// 0700, files 0600, whatever the process's creation mask, and narrowed so
// when an earlier version left them wider.
#pragma once

#include <filesystem>
#include <system_error>

namespace app {

/// Creates `folder` and its missing parents; `folder` itself ends up 0700.
void make_private_folder(const std::filesystem::path& folder, std::error_code& error);

/// Creates `file` empty when it is missing; it ends up 0600.
void make_private_file(const std::filesystem::path& file, std::error_code& error);

}  // namespace app
