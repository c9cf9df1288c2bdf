// The definitive erasure of one reserve photo: what a mission's purge does to
// the photos that only its entries used. The photo's id goes into
// `cahier_vt_photo_purges` first, which is what lets the outbox's retained
// history give up the photo's settled operations.
#pragma once

#include "sqlite/sqlite.hpp"

#include <string_view>

namespace journal {

/// Records the purge, deletes the photo row and its synchronisation base,
/// then the photo's operations that are neither pending nor blocked with
/// their conflicts and receipt history. Runs inside the caller's
/// transaction; unsent operations are the caller's to supersede first.
void purge_photo(sqlite::Connection& db, std::string_view photo_id);

}  // namespace journal
