// The browser host's address kept per data folder: the page's origin is the
// host's address, and the page's web storage (the notebook pointer's trigram
// and function among others) belongs to that origin, so the host comes back on
// the port it used last time for the folder whenever that port is free.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace app {

/// The port the browser host last used for `data_dir`: none when the folder
/// keeps none or what it keeps does not read as a port.
std::optional<std::uint16_t> remembered_port(const std::filesystem::path& data_dir);

/// Keeps `port` for the next start on `data_dir` (the folder must exist); a
/// failure to write leaves the next start on a free port, nothing else.
void remember_port(const std::filesystem::path& data_dir, std::uint16_t port);

}  // namespace app
