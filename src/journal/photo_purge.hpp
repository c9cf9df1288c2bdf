// The journal's side of the definitive erasure of one reserve photo
// (cahier_vt::purge_photo, what a mission's purge does to the photos that
// only its entries used). The photo's id goes into `cahier_vt_photo_purges`
// first, which is what lets the outbox's retained history give up the
// photo's settled operations:
//
//   journal::record_photo_purge(db, photo_id);
//   ... the photo's row deleted by its area ...
//   journal::erase_settled_photo(db, photo_id);
#pragma once

#include "sqlite/sqlite.hpp"

#include <string_view>

namespace journal {

/// Records the purge of the photo; a record already there keeps its time.
void record_photo_purge(sqlite::Connection& db, std::string_view photo_id);

/// Deletes the photo's synchronisation base, then its operations that are
/// neither pending nor blocked with their conflicts and receipt history.
/// Runs inside the caller's transaction, after record_photo_purge; unsent
/// operations are the caller's to supersede first.
void erase_settled_photo(sqlite::Connection& db, std::string_view photo_id);

}  // namespace journal
