// A session as the synchronisation received it.
#include "procedure_sessions/sessions.hpp"

namespace procedure_sessions {

void materialize(sqlite::Connection& db, const sync_protocol::State& state, std::string_view payload) {
  const std::string entity = state.entity_id.to_string();
  // On conflict the project stays and the local revision grows by one, whatever central revision
  // `state` carries: local 4 becomes 5.
  db.execute_cached(
      "INSERT INTO procedure_sessions(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4) ON CONFLICT(id) "
      "DO UPDATE SET payload=excluded.payload,updated_at=excluded.updated_at,revision=revision+1",
      entity, state.project_id.to_string(), payload, state.accepted_at);
  // The event keeps the central revision instead, and its operation id as key lets a repeated
  // operation be ignored.
  db.execute_cached(
      "INSERT OR IGNORE INTO procedure_session_events(id,session_id,revision,payload,created_at) "
      "VALUES(?1,?2,?3,?4,?5)",
      state.operation_id.to_string(), entity, state.revision, payload, state.accepted_at);
}

}  // namespace procedure_sessions
