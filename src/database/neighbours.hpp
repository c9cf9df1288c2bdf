// What the database opening calls in other subsystems, in the form the
// opening needs today. Each moves to its own subsystem (sync_light,
// procedure_cache) when that subsystem is written, which gives it its work;
// until then there is nothing for them to do.
#pragma once

#include "sqlite/sqlite.hpp"

#include <cstdint>

namespace sync_light {

/// Lightens the synchronisation journal; answers the number of bytes saved.
std::int64_t lighten(sqlite::Connection& db);

}  // namespace sync_light

namespace procedure_cache {

/// Start-up upkeep of the procedure cache.
void maintain(sqlite::Connection& db);

}  // namespace procedure_cache
