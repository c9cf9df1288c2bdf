// Start-up maintenance, run by database::open on the migrated connection
// before anything else uses it, and the database size report that closes the
// opening.
//
//   maintenance::run_once(db, geo::purge_duplicate_sources);  // one-time tasks, then compact_if_worth
//   maintenance::prune_migration_backups(folder, 2);
//   maintenance::report(db, now - opening_began);
//
// One-time tasks and per-version markers are rows of local_maintenance
// (name, done_at), a table of its own outside the schema versions. The
// backup listing and pruning keep no state, so the storage clean-up calls
// them too. Database failures are AppError values; file failures are
// std::filesystem::filesystem_error.
#pragma once

#include "sqlite/sqlite.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace database::maintenance {

inline constexpr const char* log_target = "corvantile_studio_lib::database::maintenance";

/// The marker of the duplicate purge in local_maintenance.
inline constexpr std::string_view geo_duplicates_task = "geo-source-duplicates-1";

/// The one-time tasks not yet recorded, then the compaction check. The one
/// task today is the purge of duplicate geo sources, `purge_geo_duplicates`
/// (geo::purge_duplicate_sources, passed in from above; none runs without
/// it). The purge and its marker are committed together; once the marker
/// exists nothing runs.
void run_once(sqlite::Connection& db, const std::function<void(sqlite::Connection&)>& purge_geo_duplicates);

/// Rewrites the database file with VACUUM once 64 MiB or more are free. A
/// failing VACUUM is dropped; only a failing free-space query is an error.
void compact_if_worth(sqlite::Connection& db);

/// The migration backups of `folder` beyond the `keep` newest (highest schema
/// version first, then newest modification time), newest first. A missing
/// folder has none.
std::vector<std::filesystem::path> migration_backups_beyond(const std::filesystem::path& folder,
                                                            std::uint64_t keep);

/// Removes the backups migration_backups_beyond() lists with their side files
/// and ".objects" folder; answers the bytes removed and logs
/// "migration_backups_pruned" when that is not 0. The first failing removal
/// ends it, keeping what was already removed.
std::uint64_t prune_migration_backups(const std::filesystem::path& folder, std::uint64_t keep);

/// Removes a file, a link or a folder with its content; answers its size: a
/// folder's is the sum of its direct entries' own sizes. A folder is measured
/// whole before anything is removed.
std::uint64_t remove_measured(const std::filesystem::path& path);

/// The size report: logs "storage_open", "storage_growth_warning" when due
/// and, once per application version (at every call when
/// CORVANTILE_STORAGE_REPORT is exactly "1"), "storage_tables". Never fails:
/// a failed step is logged as "storage_report_error".
void report(sqlite::Connection& db, std::chrono::steady_clock::duration opening_time);

}  // namespace database::maintenance
