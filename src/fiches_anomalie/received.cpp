// An anomaly sheet as the synchronisation received it.
#include "fiches_anomalie/fiches_anomalie.hpp"

namespace fiches_anomalie {

void materialize(sqlite::Connection& db, const sync_protocol::State& state, std::int64_t number,
                 std::string_view payload) {
  db.execute_cached(
      "INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES(?1,?2,?3,1,?4,?5) "
      "ON CONFLICT(id) DO UPDATE SET number=excluded.number,payload=excluded.payload,updated_at=excluded.updated_at,"
      "revision=revision+1",
      state.entity_id.to_string(), state.project_id.to_string(), number, payload, state.accepted_at);
}

void erase_local(sqlite::Connection& db, std::string_view sheet_id) {
  db.execute_cached("DELETE FROM fiches_anomalie WHERE id=?1", sheet_id);
}

}  // namespace fiches_anomalie
