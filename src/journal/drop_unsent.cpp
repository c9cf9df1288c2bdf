// Retiring the unsent operations of one entity and kind: superseded, with
// their open conflicts dropped (resolved conflicts stay).
#include "journal/business_sync.hpp"
#include "journal/guard.hpp"
#include "journal/settling.hpp"

namespace journal {

void drop_unsent(sqlite::Connection& db, std::string_view kind, std::string_view entity_id) {
  storage_guard([&] {
    supersede_unsent(db, kind, entity_id);
    db.execute_cached(
        "DELETE FROM sync_conflicts WHERE entity_id=?1 AND resolved_by IS NULL AND "
        "json_extract(local_json,'$.payload.kind')=?2",
        entity_id, kind);
  });
}

void drop_unsent_battery(sqlite::Connection& db, std::string_view entity_id) {
  drop_unsent(db, "battery_test", entity_id);
}

void drop_unsent_maintenance(sqlite::Connection& db, std::string_view entity_id) {
  drop_unsent(db, "fiche_maintenance", entity_id);
}

}  // namespace journal
