// A planning event as the synchronisation received it.
#include "planning/planning.hpp"

namespace planning {

void materialize(sqlite::Connection& db, const sync_protocol::State& state, std::string_view payload) {
  // The literal 1 serves a new row only. On conflict, the bare revision is the stored row's, so 4
  // becomes 5, and a save_event still expecting 4 is refused. The stored project_id is kept.
  db.execute_cached(
      "INSERT INTO planning_events"
      "(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4) ON CONFLICT(id) DO UPDATE "
      "SET payload=excluded.payload,updated_at=excluded.updated_at,revision=revision+1",
      state.entity_id.to_string(), state.project_id.to_string(), payload, state.accepted_at);
}

void erase_local(sqlite::Connection& db, std::string_view event_id) {
  // An id without a row deletes nothing and raises no error.
  db.execute_cached("DELETE FROM planning_events WHERE id=?1", event_id);
}

}  // namespace planning
