#include "documents/reading.hpp"

#include "doors/gate.hpp"
#include "project_access.hpp"
#include "shell/security_session.hpp"

#include <string>
#include <utility>

namespace documents {

std::vector<Artifact> list(const sqlite::Connection& db, std::string_view project_id,
                           const std::optional<std::string>& sheet_id, std::int64_t now) {
  project_access::require(db, project_id, now);
  sqlite::Statement rows = db.prepare("SELECT " + std::string(artifact_columns) +
                                      " FROM document_artifacts WHERE project_id=?1 AND (?2 IS NULL OR sheet_id=?2) "
                                      "ORDER BY created_at DESC,revision DESC");
  rows.bind(1, project_id).bind(2, sheet_id);
  std::vector<Artifact> documents;
  while (rows.step()) documents.push_back(artifact(rows));
  return documents;
}

Preview preview_document(shell::AppState& state, std::string_view sheet_id, std::optional<std::int64_t> version,
                         const DocumentRenderer& renderer) {
  auto [user_id, data] = commands::locked(state, [&](shell::Store& store) {
    std::string user = security::current(store).id;
    return std::pair{std::move(user), load_data(store.connection, sheet_id, version, store.clock().unix_seconds())};
  });
  Preview preview = cached_render(data, user_id, renderer);
  commands::locked(state, [&](shell::Store& store) {
    if (security::current(store).id != user_id) throw domain::AppError::session("La session a changé.");
    project_access::require(store.connection, data.project_id, store.clock().unix_seconds());
  });
  return preview;
}

}  // namespace documents
