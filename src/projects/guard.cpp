// The project guard: what every writing command of a project asks before it
// writes, under the store it holds.
#include "projects/projects.hpp"

#include "doors/project_access.hpp"

#include <string>

namespace projects {

domain::AppError invalid(std::string_view message) { return domain::AppError::validation(std::string(message)); }

void writer(const domain::User& user) {
  if (user.role == domain::Role::reader) throw domain::AppError::forbidden(std::string(reader_message));
}

Table table(std::string_view kind) {
  if (kind == "site") return {"sites", "NULL"};
  if (kind == "installation") return {"installations", "site_id"};
  throw invalid("Type de donnée inconnu.");
}

void active_project(const sqlite::Connection& db, std::string_view project_id, std::int64_t now) {
  project_access::require(db, project_id, now);
  const auto status = db.query_optional_text("SELECT status FROM projects WHERE id=?1", project_id);
  if (!status) throw invalid("Sélectionnez un chantier existant.");
  if (*status != "active" && *status != "preparation")
    throw invalid("Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
}

void same_project(const sqlite::Connection& db, std::string_view kind, std::string_view record_id,
                  std::string_view project_id) {
  const Table found = table(kind);
  // The table name comes from the fixed map above, never from input.
  const std::string sql =
      "SELECT EXISTS(SELECT 1 FROM " + std::string(found.name) + " WHERE id=?1 AND project_id=?2)";
  if (db.query_int(sql, record_id, project_id) == 0)
    throw invalid("Le rattachement doit appartenir au même chantier.");
}

std::optional<std::string> organization(const sqlite::Connection& db) {
  return db.query_optional_text("SELECT organization_id FROM cloud_profile_binding WHERE id=1");
}

}  // namespace projects
