// What the database opening calls in another subsystem, in the form the
// opening needs today. It moves to its own subsystem (sync_light) when that
// subsystem is written, which gives it its work; until then there is
// nothing for it to do.
#pragma once

#include "sqlite/sqlite.hpp"

#include <cstdint>

namespace sync_light {

/// Lightens the synchronisation journal; answers the number of bytes saved.
std::int64_t lighten(sqlite::Connection& db);

}  // namespace sync_light
