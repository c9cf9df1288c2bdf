// Plans, source chunks and sources as the synchronisation received them.
#include "geo/plans.hpp"
#include "geo/sources.hpp"

namespace geo {

void materialize_plan(sqlite::Connection& db, const sync_protocol::State& state, std::int64_t revision,
                      std::string_view document_json) {
  const std::string entity = state.entity_id.to_string();
  db.execute_cached(
      "INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES(?1,?2,?3,?4,?5) "
      "ON CONFLICT(id) DO UPDATE SET revision=excluded.revision,document_json=excluded.document_json,"
      "updated_at=excluded.updated_at",
      entity, state.project_id.to_string(), revision, document_json, state.accepted_at);
  // Ignored when the operation, or the plan's revision, is already recorded.
  db.execute_cached(
      "INSERT OR IGNORE INTO geo_plan_history(operation_id,plan_id,revision,actor,document_json,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6)",
      state.operation_id.to_string(), entity, revision, state.author_id.to_string(), document_json,
      state.accepted_at);
}

void materialize_chunk(sqlite::Connection& db, std::string_view project_id, std::string_view source_id,
                       std::int64_t index, std::string_view payload) {
  db.execute_cached(
      "INSERT OR IGNORE INTO geo_source_chunks(project_id,source_id,chunk_index,payload) VALUES(?1,?2,?3,?4)",
      project_id, source_id, index, payload);
}

void materialize_source(sqlite::Connection& db, const ReceivedSource& source) {
  db.execute_cached(
      "INSERT OR IGNORE INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,?3,?4,?5,?6)", source.id,
      source.project_id, source.name, source.sha256, source.kind, source.bytes);
}

}  // namespace geo
