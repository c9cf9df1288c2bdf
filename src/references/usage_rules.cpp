// Usage freezing and the library's access rules.
#include "references/usage_rules.hpp"

#include "domain/app_error.hpp"
#include "doors/project_access.hpp"

#include <nlohmann/json.hpp>

namespace references::catalog {

void freeze_usages(sqlite::Connection& db, std::string_view sheet_id, std::string_view artifact_id) {
  db.execute(
      "INSERT INTO reference_published_usages(artifact_id,usage_id,edition_id,snapshot_json) "
      "SELECT ?1,id,edition_id,snapshot_json FROM reference_usages WHERE sheet_id=?2",
      artifact_id, sheet_id);
}

void freeze_version_usages(sqlite::Connection& db, std::string_view sheet_id, std::string_view version_id) {
  db.execute(
      "INSERT INTO reference_version_usages(version_id,usage_id,edition_id,snapshot_json) "
      "SELECT ?1,id,edition_id,snapshot_json FROM reference_usages WHERE sheet_id=?2",
      version_id, sheet_id);
}

void check_revision(const nlohmann::json& row, std::optional<std::int64_t> expected) {
  const auto found = row.find("revision");
  const bool integer = found != row.end() && found->is_number_integer();
  check_revision(integer ? std::optional(found->get<std::int64_t>()) : std::nullopt, expected);
}

void check_revision(std::optional<std::int64_t> stored, std::optional<std::int64_t> expected) {
  if (stored ? expected && *stored == *expected : !expected) return;
  throw domain::AppError::validation("Cette notice a été modifiée entre-temps. Rechargez-la avant d’enregistrer.");
}

void require_sheet_access(const sqlite::Connection& db, std::string_view sheet_id, std::int64_t now) {
  sqlite::Statement row = db.prepare("SELECT project_id FROM ite_sheets WHERE id=?1");
  row.bind(1, sheet_id);
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no ITE sheet for the access check");
  const std::optional<std::string> project = row.column_optional_text(0);
  if (project) project_access::require(db, *project, now);
}

std::string remote_identity(std::string_view kind, std::string_view identifier) {
  for (const std::string_view prefix : {std::string_view("official-"), std::string_view("draft-")})
    if (identifier.starts_with(prefix)) return std::string(identifier.substr(prefix.size()));
  std::string identity(kind);
  identity += '-';
  identity += identifier;
  return identity;
}

void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM reference_published_usages WHERE "
             "artifact_id IN(SELECT id FROM document_artifacts WHERE project_id=?1)",
             project_id);
  db.execute("DELETE FROM reference_version_usages WHERE "
             "version_id IN(SELECT v.id FROM ite_versions v JOIN ite_sheets s ON s.id=v.sheet_id WHERE "
             "s.project_id=?1)",
             project_id);
  db.execute("DELETE FROM reference_usages WHERE "
             "sheet_id IN(SELECT id FROM ite_sheets WHERE project_id=?1)",
             project_id);
}

}  // namespace references::catalog
