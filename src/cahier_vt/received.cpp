// A notebook, its photos and its acts as the synchronisation received them.
#include "cahier_vt/cahier_vt.hpp"

namespace cahier_vt {

// The row's revision is a local counter: 1 on first receipt, then one more at each receipt,
// whatever state.revision says. A row at 4 becomes 5, so an edit begun on 4 is then refused by
// admitted_change.
void materialize(sqlite::Connection& db, const sync_protocol::State& state, std::string_view payload) {
  const std::string entity = state.entity_id.to_string();
  db.execute_cached(
      "INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4) ON CONFLICT(id) DO "
      "UPDATE SET payload=excluded.payload,updated_at=excluded.updated_at,revision=revision+1",
      entity, state.project_id.to_string(), payload, state.accepted_at);
  // The history row is keyed by the operation and keeps the received revision. Receiving the same
  // operation again leaves it alone.
  db.execute_cached(
      "INSERT OR IGNORE INTO cahier_vt_events(id,cahier_id,revision,payload,created_at) VALUES(?1,?2,?3,?4,?5)",
      state.operation_id.to_string(), entity, state.revision, payload, state.accepted_at);
}

// A photo already stored under this id keeps its row and bytes.
void materialize_photo(sqlite::Connection& db, const sync_protocol::State& state,
                       const sync_protocol::cahier_vt::CahierVtPhoto& photo, std::span<const std::uint8_t> bytes) {
  db.execute_cached(
      "INSERT INTO cahier_vt_photos(id,project_id,cahier_id,reserve_id,name,mime,sha256,bytes,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9) ON CONFLICT(id) DO NOTHING",
      state.entity_id.to_string(), state.project_id.to_string(), photo.cahier_id.to_string(), photo.reserve_id,
      photo.name, photo.mime, photo.sha256, bytes, state.accepted_at);
}

// An act written here by store_with_acts has received=0. Its return through this upsert sets 1,
// which the closing check in commit_admitted waits for.
void materialize_act(sqlite::Connection& db, const sync_protocol::State& state, std::string_view notebook_id,
                     std::string_view payload) {
  db.execute_cached(
      "INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,1) "
      "ON CONFLICT(id) DO UPDATE SET payload=excluded.payload,received=1",
      state.entity_id.to_string(), state.project_id.to_string(), notebook_id, payload);
}

}  // namespace cahier_vt
