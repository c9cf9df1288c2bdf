// The builders of the sheet, cable and mission records: the entity each
// record travels under, the retirement of the entity's operations the server
// refused, the clearing of a deleted record's open conflicts, then the
// generic enqueue.
#include "business_sync.hpp"
#include "business_sync/chunks.hpp"
#include "business_sync/guard.hpp"

#include <string>

namespace business_sync {
namespace {

// The entity's earlier operations of `kind` the server refused, and for a
// deletion those in conflict, are superseded by the new one.
void retire_refused(sqlite::Connection& db, std::string_view entity_id, std::string_view kind, bool deletion) {
  db.execute(deletion ? "UPDATE sync_outbox SET status='superseded' WHERE entity_id=?1 AND kind=?2 AND "
                        "status IN('rejected','conflict')"
                      : "UPDATE sync_outbox SET status='superseded' WHERE entity_id=?1 AND kind=?2 AND "
                        "status='rejected'",
             entity_id, kind);
}

}  // namespace

void mission_saisie(sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
                    const sync_protocol::mission::MissionSaisie& saisie) {
  storage_guard([&] {
    retire_refused(db, entity_id, "mission_saisie", false);
    enqueue_after(db, project_id, entity_id, saisie);
  });
}

}  // namespace business_sync
