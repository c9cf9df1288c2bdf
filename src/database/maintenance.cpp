// The one-time tasks, the compaction check and the pruning of migration
// backups. The size report lives beside it in maintenance_report.cpp.
#include "database/maintenance.hpp"

#include "common/decimal.hpp"
#include "common/log_event.hpp"
#include "common/uuid.hpp"
#include "database/stamps.hpp"
#include "domain/app_error.hpp"
#include "domain/log.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

namespace database::maintenance {
namespace {

namespace fs = std::filesystem;
using domain::AppError;

constexpr std::string_view create_local_maintenance =
    "CREATE TABLE IF NOT EXISTS local_maintenance(name TEXT PRIMARY KEY, done_at TEXT NOT NULL);";

// 64 MiB free is worth a rewrite of the whole file.
constexpr std::int64_t compaction_threshold_bytes = 67'108'863;

// The side files and the reference-object copy that share a backup's stem.
constexpr std::array<std::string_view, 4> companion_extensions{"sqlite-wal", "sqlite-shm", "sqlite-journal",
                                                               "objects"};

template <class Work>
auto converting_database_errors(Work work) {
  try {
    return work();
  } catch (const sqlite::Error& error) {
    throw AppError::from(error);
  }
}

void compact(sqlite::Connection& db) {
  std::int64_t free_bytes = 0;
  {
    auto statement = db.prepare(
        "SELECT CAST(freelist_count AS INTEGER) * CAST(page_size AS INTEGER) FROM pragma_freelist_count, "
        "pragma_page_size");
    if (!statement.step()) throw sqlite::Error(sqlite::Error::no_row, "query returned no row");
    free_bytes = statement.strict_int(0);
  }  // finalized: VACUUM fails while a statement of the connection runs
  if (free_bytes <= compaction_threshold_bytes) return;
  try {
    db.execute_batch("VACUUM;");
  } catch (const sqlite::Error&) {
    // The file stays as it was; the next opening tries again.
  }
}

// The schema version of a file named "before-v" + version + "-" + UUID +
// ".sqlite"; none for any other name.
std::optional<std::uint32_t> backup_version(std::string_view name) {
  constexpr std::string_view prefix = "before-v";
  constexpr std::string_view suffix = ".sqlite";
  if (name.size() < 15 || !name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t hyphen = middle.find('-');
  if (hyphen == std::string_view::npos || !common::Uuid::parse(middle.substr(hyphen + 1))) return std::nullopt;
  return common::parse_unsigned32(middle.substr(0, hyphen));
}

[[noreturn]] void fail(const char* what, const fs::path& path, std::error_code error) {
  throw fs::filesystem_error(what, path, error);
}

// The metadata of `path` itself, a link not followed.
struct stat own_metadata(const fs::path& path) {
  struct stat metadata {};
  if (::lstat(path.c_str(), &metadata) != 0)
    fail("cannot read the metadata", path, std::error_code(errno, std::generic_category()));
  return metadata;
}

}  // namespace

void run_once(sqlite::Connection& db, const std::function<void(sqlite::Connection&)>& purge_geo_duplicates) {
  const bool purged = converting_database_errors([&] {
    db.execute_batch(create_local_maintenance);
    if (!purge_geo_duplicates ||
        db.prepare("SELECT done_at FROM local_maintenance WHERE name=?1").bind(1, geo_duplicates_task).step())
      return false;
    sqlite::Transaction transaction(db);
    purge_geo_duplicates(db);
    db.execute("INSERT INTO local_maintenance VALUES(?1,?2)", geo_duplicates_task, rfc3339_utc_now());
    transaction.commit();
    return true;
  });
  if (purged) compact_if_worth(db);
}

void compact_if_worth(sqlite::Connection& db) {
  converting_database_errors([&] { compact(db); });
}

std::vector<fs::path> migration_backups_beyond(const fs::path& folder, std::uint64_t keep) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return {};

  struct Backup {
    std::uint32_t version;
    fs::file_time_type modified;
    fs::path path;
  };
  std::vector<Backup> backups;
  fs::directory_iterator entries(folder, error);
  for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    const std::optional<std::uint32_t> version = backup_version(entry.path().filename().string());
    if (!version) continue;
    std::error_code entry_error;
    const fs::file_status status = entry.symlink_status(entry_error);
    if (entry_error) fail("cannot read the file type", entry.path(), entry_error);
    if (!fs::is_regular_file(status)) continue;
    fs::file_time_type modified = fs::last_write_time(entry.path(), entry_error);
    if (entry_error) modified = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{});
    backups.push_back({*version, modified, entry.path()});
  }
  if (error) fail("cannot read the folder", folder, error);

  std::ranges::stable_sort(backups, [](const Backup& a, const Backup& b) {
    if (a.version != b.version) return a.version > b.version;
    return a.modified > b.modified;
  });
  std::vector<fs::path> beyond;
  for (std::size_t i = keep; i < backups.size(); ++i) beyond.push_back(std::move(backups[i].path));
  return beyond;
}

std::uint64_t prune_migration_backups(const fs::path& folder, std::uint64_t keep) {
  std::uint64_t total = 0;
  for (const fs::path& backup : migration_backups_beyond(folder, keep)) {
    total += remove_measured(backup);
    for (std::string_view extension : companion_extensions) {
      const fs::path companion = fs::path(backup).replace_extension(extension);
      struct stat ignored {};
      if (::lstat(companion.c_str(), &ignored) == 0) total += remove_measured(companion);
    }
  }
  if (total == 0) return 0;
  const auto log = domain::logger(log_target);
  if (log->should_log(spdlog::level::info))
    log->info(common::log_event("migration_backups_pruned", {{"bytes", total}, {"kept", keep}}));
  return total;
}

std::uint64_t remove_measured(const fs::path& path) {
  const struct stat metadata = own_metadata(path);
  std::error_code error;
  if (!S_ISDIR(metadata.st_mode)) {
    if (!fs::remove(path, error))
      fail("cannot remove the file", path, error ? error : std::make_error_code(std::errc::no_such_file_or_directory));
    return static_cast<std::uint64_t>(metadata.st_size);
  }
  // Direct entries by their own size, subfolders not entered.
  std::uint64_t size = 0;
  fs::directory_iterator entries(path, error);
  for (const fs::directory_iterator end; !error && entries != end; entries.increment(error))
    size += static_cast<std::uint64_t>(own_metadata(entries->path()).st_size);
  if (error) fail("cannot read the folder", path, error);
  fs::remove_all(path, error);
  if (error) fail("cannot remove the folder", path, error);
  return size;
}

}  // namespace database::maintenance
