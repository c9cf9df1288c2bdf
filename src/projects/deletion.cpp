// The project deletion's store: the counts of its summary, what its checks
// read, and the purge that erases a project behind its tombstone.
#include "projects/deletion.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace projects {
namespace {

// In this order, each with the project as its only parameter. Children go
// before the rows they reference.
constexpr std::array<PurgedTable, 61> purged_tables = {{
    {"sync_receipt_history", "operation_id IN(SELECT operation_id FROM sync_outbox WHERE project_id=?1)"},
    {"sync_conflicts", "operation_id IN(SELECT operation_id FROM sync_outbox WHERE project_id=?1)"},
    {"sync_outbox", "project_id=?1"},
    {"sync_bases",
     "(kind='project' AND entity_id=?1) OR (json_valid(state_json) AND json_extract(state_json,'$.projectId')=?1)"},
    {"project_knowledge_fts", "project_id=?1"},
    {"project_knowledge_passages", "project_id=?1"},
    {"project_knowledge_sources", "project_id=?1"},
    {"project_record_fts", "project_id=?1"},
    {"project_record_passages", "project_id=?1"},
    {"project_record_sources", "project_id=?1"},
    {"project_model_history", "project_id=?1"},
    {"project_model_releases", "project_id=?1"},
    {"project_model_state", "project_id=?1"},
    {"reference_published_usages", "artifact_id IN(SELECT id FROM document_artifacts WHERE project_id=?1)"},
    {"document_artifacts", "project_id=?1"},
    {"reference_version_usages",
     "version_id IN(SELECT v.id FROM ite_versions v JOIN ite_sheets s ON s.id=v.sheet_id WHERE s.project_id=?1)"},
    {"reference_usages", "sheet_id IN(SELECT id FROM ite_sheets WHERE project_id=?1)"},
    {"ite_versions", "sheet_id IN(SELECT id FROM ite_sheets WHERE project_id=?1)"},
    {"ite_sheets", "project_id=?1"},
    {"ns1_exports",
     "request_revision IN(SELECT v.id FROM ns1_request_revisions v JOIN ns1_requests r ON r.id=v.request_id WHERE "
     "r.project_id=?1)"},
    {"ns1_request_lines",
     "revision_id IN(SELECT v.id FROM ns1_request_revisions v JOIN ns1_requests r ON r.id=v.request_id WHERE "
     "r.project_id=?1)"},
    {"ns1_request_revisions", "request_id IN(SELECT id FROM ns1_requests WHERE project_id=?1)"},
    {"ns1_deleted_requests", "request_id IN(SELECT id FROM ns1_requests WHERE project_id=?1)"},
    {"ns1_requests", "project_id=?1"},
    {"geo_source_chunks", "project_id=?1"},
    {"geo_analysis_cache", "project_id=?1"},
    {"geo_plan_history", "plan_id IN(SELECT id FROM geo_plans WHERE project_id=?1)"},
    {"geo_plans", "project_id=?1"},
    {"geo_sources", "project_id=?1"},
    {"interventions", "project_id=?1"},
    {"equipment", "project_id=?1"},
    {"installations", "project_id=?1"},
    {"sites", "project_id=?1"},
    {"project_access_grants", "project_id=?1"},
    {"procedure_session_events", "session_id IN(SELECT id FROM procedure_sessions WHERE project_id=?1)"},
    {"procedure_sessions", "project_id=?1"},
    {"cahier_vt_events", "cahier_id IN(SELECT id FROM cahiers_vt WHERE project_id=?1)"},
    {"cahier_vt_photos", "project_id=?1"},
    {"cahiers_vt", "project_id=?1"},
    {"project_document_fts", "project_id=?1"},
    {"project_document_passages", "project_id=?1"},
    {"document_ocr_pages", "project_id=?1"},
    {"project_documents", "project_id=?1"},
    {"fiches_anomalie", "project_id=?1"},
    {"planning_events", "project_id=?1"},
    {"cable_life_history", "cable_id IN(SELECT id FROM cable_lives WHERE project_id=?1)"},
    {"cable_lives", "project_id=?1"},
    {"cable_settings", "project_id=?1"},
    {"maintenance_sheet_history", "sheet_id IN(SELECT id FROM maintenance_sheets WHERE project_id=?1)"},
    {"maintenance_sheets", "project_id=?1"},
    {"maintenance_settings", "project_id=?1"},
    {"maintenance_sheet_purges", "project_id=?1"},
    {"safety_documents", "project_id=?1"},
    {"battery_tests", "project_id=?1"},
    {"fiches_travail", "project_id=?1"},
    {"mission_saisies", "project_id=?1"},
    {"missions", "project_id=?1"},
    {"battery_test_purges", "project_id=?1"},
    {"map_features", "project_id=?1"},
    {"planning_seen", "project_id=?1"},
    {"projects", "id=?1"},
}};

}  // namespace

std::span<const PurgedTable> purged() { return purged_tables; }

void purge(sqlite::Connection& db, std::string_view project_id) {
  // The tombstone first lets the retained history go.
  db.execute("INSERT OR IGNORE INTO project_tombstones(project_id) VALUES(?1)", project_id);
  for (const PurgedTable& table : purged_tables)
    db.execute("DELETE FROM " + std::string(table.name) + " WHERE " + std::string(table.rows), project_id);
}

void erase(sqlite::Connection& db, std::string_view project_id, const std::function<void()>& also) {
  sqlite::Transaction transaction(db);
  purge(db, project_id);
  also();
  transaction.commit();
}

nlohmann::json summary(const sqlite::Connection& db, std::string_view project_id) {
  nlohmann::json counts = nlohmann::json::object();
  const auto count = [&](const char* key, std::string_view sql) { counts[key] = db.query_int(sql, project_id); };
  count("cahiers", "SELECT count(*) FROM cahiers_vt WHERE project_id=?1");
  count("cahiersClosed",
        "SELECT count(*) FROM cahiers_vt WHERE project_id=?1 AND json_valid(payload) AND "
        "json_extract(payload,'$.state') IN('closed','archived')");
  count("documents", "SELECT count(*) FROM document_artifacts WHERE project_id=?1");
  count("plans", "SELECT count(*) FROM geo_plans WHERE project_id=?1");
  count("sheets", "SELECT count(*) FROM ite_sheets WHERE project_id=?1");
  count("sources", "SELECT count(*) FROM geo_sources WHERE project_id=?1");
  return counts;
}

Numbered numbered(const sqlite::Connection& db, std::string_view project_id) {
  sqlite::Statement row = db.prepare("SELECT number,revision FROM projects WHERE id=?1");
  row.bind(1, project_id);
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no project row");
  return {row.column_text(0), row.column_int(1)};
}

std::int64_t central_revision(const sqlite::Connection& db, std::string_view project_id) {
  return db.query_int(
      "SELECT coalesce((SELECT CASE WHEN json_valid(state_json) AND json_type(state_json,'$.revision')='integer' "
      "THEN json_extract(state_json,'$.revision') END FROM sync_bases WHERE kind='project' AND entity_id=?1),0)",
      project_id);
}

}  // namespace projects
