// The photos a notebook stopped referencing, purged with the revision that
// stopped referencing them.
#include "cahier_vt/cahier_vt.hpp"

#include <unordered_set>

namespace cahier_vt {

void drop_removed_photos(sqlite::Connection& db, std::string_view id, const CahierVt& previous,
                         const CahierVt& next) {
  std::unordered_set<std::string_view> kept;
  for (const auto& reserve : next.reserves) {
    for (const auto& photo : reserve.photos) kept.insert(photo.id);
  }
  for (const auto& reserve : previous.reserves) {
    for (const auto& photo : reserve.photos) {
      if (kept.contains(photo.id)) continue;
      // An earlier or later edition may share the photo.
      if (db.query_int("SELECT EXISTS(SELECT 1 FROM cahier_vt_photos WHERE id=?1 AND cahier_id<>?2)", photo.id,
                       id) != 0)
        continue;
      purge_photo(db, photo.id);
      kept.insert(photo.id);  // purged once
    }
  }
}

}  // namespace cahier_vt
