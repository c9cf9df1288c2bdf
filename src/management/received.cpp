// A document as the synchronisation received it, or as its journal's repair
// rewrites it.
#include "management/documents.hpp"

namespace management {

void materialize(sqlite::Connection& db, const sync_protocol::State& state, std::string_view payload) {
  db.execute_cached(
      "INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4) ON CONFLICT(id) "
      "DO UPDATE SET payload=excluded.payload,updated_at=excluded.updated_at,revision=revision+1",
      state.entity_id.to_string(), state.project_id.to_string(), payload, state.accepted_at);
}

void rewrite_payload(sqlite::Connection& db, std::string_view project_id, std::string_view document_id,
                     std::string_view payload) {
  db.execute("UPDATE project_documents SET payload=?1 WHERE id=?2 AND project_id=?3", payload, document_id, project_id);
}

}  // namespace management
