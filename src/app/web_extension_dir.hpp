// Where the window host finds its web-process extension (bytes_extension/).
// WebKit loads every library of that directory into the process that runs
// the page, so a directory is taken only when it, and everything in it, is
// owned by this user or by root and writable by no one else, and holds
// nothing but files.
#pragma once

#include <filesystem>
#include <optional>
#include <span>

namespace app {

/// The first of `places` that is such a directory; a place that is one but
/// fails the rule is logged and passed over.
std::optional<std::filesystem::path> trusted_extension_dir(std::span<const std::filesystem::path> places);

/// web-extension/ beside the program, else where the build puts it.
std::optional<std::filesystem::path> web_extension_dir();

}  // namespace app
