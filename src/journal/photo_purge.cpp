/*
 * Two steps of one photo's erasure that share only its id: the first inserts a dated purge row,
 * the second runs a fixed list of deletes in array order. The conflict and receipt deletes find
 * their rows through sync_outbox, so the outbox delete has to come last.
 */
#include "journal/photo_purge.hpp"

#include "database/stamps.hpp"

#include <array>

namespace journal {
namespace {

// Each with the photo id as its only parameter; the children of the settled
// operations go before them.
constexpr std::array<std::string_view, 4> erase_statements = {
    "DELETE FROM sync_bases WHERE kind='cahier_vt_photo' AND entity_id=?1",
    "DELETE FROM sync_conflicts WHERE operation_id IN(SELECT operation_id FROM sync_outbox WHERE "
    "kind='cahier_vt_photo' AND entity_id=?1 AND status NOT IN('pending','blocked'))",
    "DELETE FROM sync_receipt_history WHERE operation_id IN(SELECT operation_id FROM sync_outbox WHERE "
    "kind='cahier_vt_photo' AND entity_id=?1 AND status NOT IN('pending','blocked'))",
    "DELETE FROM sync_outbox WHERE kind='cahier_vt_photo' AND entity_id=?1 AND status NOT IN('pending','blocked')",
};

}  // namespace

void record_photo_purge(sqlite::Connection& db, std::string_view photo_id) {
  db.execute("INSERT OR IGNORE INTO cahier_vt_photo_purges(id,purged_at) VALUES(?1,?2)", photo_id,
             database::rfc3339_utc_now());
}

void erase_settled_photo(sqlite::Connection& db, std::string_view photo_id) {
  // No transaction is opened here, so when a statement throws, undoing the deletes before it falls
  // to the caller's.
  for (const std::string_view statement : erase_statements) db.execute(statement, photo_id);
}

}  // namespace journal
