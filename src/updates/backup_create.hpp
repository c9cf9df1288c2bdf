// The pre-update backup: a verified copy of the application data directory
// in a new folder updates/backups/<uuid>, closed by backup.json. It runs
// while writes are paused (local_storage/write_gate.hpp), holding WRITES exclusively and the
// store's lock for its whole run, and announces its progress with
// "updates:backup-progress" {done, total} at most once per whole percent.
// Every failure is backup_failed_error() but the space shortage and a failed
// copy of the live database; the data directory is never modified and a
// folder left without backup.json is disposable (backup_disposable.hpp).
//
//   const local_storage::write_gate::Pause pause = local_storage::write_gate::Pause::begin();
//   const std::filesystem::path folder = updates::backup::create(app, package.size());  // blocking pool
#pragma once

#include "shell/app.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updates::backup {

inline constexpr std::string_view progress_event = "updates:backup-progress";
inline constexpr std::size_t max_files = 100'000;

/// One line of the inventory.
struct Entry {
  std::string path;  // relative to the data directory, "/"-joined
  std::uint64_t bytes = 0;
  std::string sha256;
};

/// Validation "Espace insuffisant pour la sauvegarde et l’installation. Libérez de l’espace puis réessayez.".
domain::AppError space_error();

/// 3 × the package (saturating) + the data + 512 MiB; none when the sum overflows.
std::optional<std::uint64_t> required_space(std::uint64_t package_bytes, std::uint64_t data_bytes);

/// Takes the backup; requires PAUSED. Returns the backup folder.
std::filesystem::path create(shell::App& app, std::uint64_t package_bytes);

/// Appends every regular file below `folder` to `files` (without updates/,
/// the historical backup folders, at most max_files); returns their total size.
std::uint64_t inventory(const std::filesystem::path& root, const std::filesystem::path& folder,
                        std::vector<std::filesystem::path>& files);

/// Copies `source` to the new file `destination`, flushes it and reads it
/// back: the read-back's size and digest, equal to what was copied.
Entry copy_verified(const std::filesystem::path& source, const std::filesystem::path& destination);

/// The file's size and SHA-256 (empty path).
Entry digest(const std::filesystem::path& file);

/// The inventory's text: compact, keys in byte order.
std::string inventory_text(std::string_view binary_version, std::string_view created_at, const std::vector<Entry>& files);

}  // namespace updates::backup
