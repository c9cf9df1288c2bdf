// The profile's recovery key: the profile key sealed under a phrase the user
// chooses, written to a ".cvkey" file outside the profile (never over an
// existing file, mode 0600), and read back into the keychain of a
// workstation that lost the key, never over a key it holds. The phrase is
// wiped from memory at the end.
//
//   const bool written = co_await cloud::key_recovery::export_key(app, phrase);  // false: dialog cancelled
//   const bool restored = co_await cloud::key_recovery::restore_key(app, phrase);
#pragma once

#include "shell/app.hpp"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cloud::key_recovery {

inline constexpr std::string_view default_file_name = "corvantile-profile.cvkey";
inline constexpr std::string_view filter_name = "Clé de récupération Corvantile";
inline constexpr std::string_view extension = "cvkey";

/// Command cloud_key_export.
asio::awaitable<bool> export_key(shell::App& app, std::string phrase);

/// Command cloud_key_restore.
asio::awaitable<bool> restore_key(shell::App& app, std::string phrase);

/// The host's dialog of `dialog` under the ".cvkey" filter: the chosen path,
/// none when cancelled; a failure of the host is the Storage error.
std::optional<std::string> choose_file(const shell::App& app, shell::SaveDialog dialog);

/// Whether `chosen` may hold the key of `profile`: outside it (by
/// components, after normalisation) and ending exactly in ".cvkey".
bool acceptable_path(const std::filesystem::path& chosen, const std::filesystem::path& profile);

}  // namespace cloud::key_recovery
