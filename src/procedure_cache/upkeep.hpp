// The procedure cache upkeep, run at every opening of the database and after
// a synchronisation: an earlier cache form migrated to the cache record, the
// collection of what nothing needs, compaction, and one Info report under
// log_target:
//   {"afterBytes","beforeBytes","documents","event":"procedure_cache_maintenance","images","migrated"}
//
//   procedure_cache::maintain(db);       // outside any transaction
//   procedure_cache::gc(db, now);        // inside the caller's transaction, if any
#pragma once

#include "sqlite/sqlite.hpp"

#include <cstdint>

namespace procedure_cache {

inline constexpr const char* log_target = "corvantile_studio_lib::procedure_cache";

/// How long an opened, unpinned procedure stays cached: 72 hours.
inline constexpr std::int64_t retention_seconds = 259'200;

/// Deletes the images no cached revision names.
inline constexpr const char* sweep_images =
    "DELETE FROM procedure_image_cache WHERE NOT EXISTS(SELECT 1 FROM procedure_image_refs r "
    "WHERE r.sha256=procedure_image_cache.sha256)";

/// The wall clock in whole seconds since 1970-01-01 UTC.
std::int64_t now_seconds();

/// Keeps the documents of procedures pinned or opened after now -
/// retention_seconds, the source PDFs a cached document or an execution
/// session's document names, the images a cached revision names; deletes
/// the rest. `now` in seconds since 1970-01-01 UTC.
void gc(sqlite::Connection& db, std::int64_t now);

/// Migrates a stored earlier form (every signature verified again; only
/// published items kept, each reduced to its document's summary with
/// "legacy": true; no document carried over), collects at the current time
/// and commits; then compacts, counts and logs the report. A form that no
/// longer decodes is logged as a warning and deleted in the same
/// transaction, so that the next synchronisation brings a fresh catalogue;
/// database errors are passed on and roll everything back; a failure of the
/// compaction or the counts after the commit is logged, not passed on.
void maintain(sqlite::Connection& db);

}  // namespace procedure_cache
