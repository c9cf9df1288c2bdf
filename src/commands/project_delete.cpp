// project_delete_summary and delete_project. A workstation working alone
// erases at once; a bound one asks the central service first, without the
// store, and erases only on its confirmation, unless the session changed
// meanwhile. The erasure is one transaction: the purge behind the
// tombstone, then the project's recovery drafts. After the commit the logo
// files no company uses are removed and the front end is told.
#include "projects/project_delete.hpp"

#include "account/central.hpp"
#include "sync/business_pull.hpp"
#include "cloud/cloud.hpp"
#include "account/guard.hpp"
#include "cloud/recovery.hpp"
#include "projects/companies.hpp"
#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "domain/log.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"


#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <array>
#include <filesystem>
#include <optional>

namespace commands::project_delete {
namespace {

using domain::AppError;

constexpr std::string_view deletion_path = "/v1/projects/delete";

// In this order, each with the project as its only parameter. Children go
// before the rows they reference; the tombstone lets the retained history go.
constexpr std::array<std::string_view, 62> purge_statements = {
    "INSERT OR IGNORE INTO project_tombstones(project_id) VALUES(?1)",
    "DELETE FROM sync_receipt_history WHERE operation_id IN(SELECT operation_id FROM sync_outbox WHERE project_id=?1)",
    "DELETE FROM sync_conflicts WHERE operation_id IN(SELECT operation_id FROM sync_outbox WHERE project_id=?1)",
    "DELETE FROM sync_outbox WHERE project_id=?1",
    "DELETE FROM sync_bases WHERE (kind='project' AND entity_id=?1) OR (json_valid(state_json) AND "
    "json_extract(state_json,'$.projectId')=?1)",
    "DELETE FROM project_knowledge_fts WHERE project_id=?1",
    "DELETE FROM project_knowledge_passages WHERE project_id=?1",
    "DELETE FROM project_knowledge_sources WHERE project_id=?1",
    "DELETE FROM project_record_fts WHERE project_id=?1",
    "DELETE FROM project_record_passages WHERE project_id=?1",
    "DELETE FROM project_record_sources WHERE project_id=?1",
    "DELETE FROM project_model_history WHERE project_id=?1",
    "DELETE FROM project_model_releases WHERE project_id=?1",
    "DELETE FROM project_model_state WHERE project_id=?1",
    "DELETE FROM reference_published_usages WHERE artifact_id IN(SELECT id FROM document_artifacts WHERE project_id=?1)",
    "DELETE FROM document_artifacts WHERE project_id=?1",
    "DELETE FROM reference_version_usages WHERE version_id IN(SELECT v.id FROM ite_versions v JOIN ite_sheets s ON "
    "s.id=v.sheet_id WHERE s.project_id=?1)",
    "DELETE FROM reference_usages WHERE sheet_id IN(SELECT id FROM ite_sheets WHERE project_id=?1)",
    "DELETE FROM ite_versions WHERE sheet_id IN(SELECT id FROM ite_sheets WHERE project_id=?1)",
    "DELETE FROM ite_sheets WHERE project_id=?1",
    "DELETE FROM ns1_exports WHERE request_revision IN(SELECT v.id FROM ns1_request_revisions v JOIN ns1_requests r ON "
    "r.id=v.request_id WHERE r.project_id=?1)",
    "DELETE FROM ns1_request_lines WHERE revision_id IN(SELECT v.id FROM ns1_request_revisions v JOIN ns1_requests r "
    "ON r.id=v.request_id WHERE r.project_id=?1)",
    "DELETE FROM ns1_request_revisions WHERE request_id IN(SELECT id FROM ns1_requests WHERE project_id=?1)",
    "DELETE FROM ns1_deleted_requests WHERE request_id IN(SELECT id FROM ns1_requests WHERE project_id=?1)",
    "DELETE FROM ns1_requests WHERE project_id=?1",
    "DELETE FROM geo_source_chunks WHERE project_id=?1",
    "DELETE FROM geo_analysis_cache WHERE project_id=?1",
    "DELETE FROM geo_plan_history WHERE plan_id IN(SELECT id FROM geo_plans WHERE project_id=?1)",
    "DELETE FROM geo_plans WHERE project_id=?1",
    "DELETE FROM geo_sources WHERE project_id=?1",
    "DELETE FROM interventions WHERE project_id=?1",
    "DELETE FROM equipment WHERE project_id=?1",
    "DELETE FROM installations WHERE project_id=?1",
    "DELETE FROM sites WHERE project_id=?1",
    "DELETE FROM project_access_grants WHERE project_id=?1",
    "DELETE FROM procedure_session_events WHERE session_id IN(SELECT id FROM procedure_sessions WHERE project_id=?1)",
    "DELETE FROM procedure_sessions WHERE project_id=?1",
    "DELETE FROM cahier_vt_events WHERE cahier_id IN(SELECT id FROM cahiers_vt WHERE project_id=?1)",
    "DELETE FROM cahier_vt_photos WHERE project_id=?1",
    "DELETE FROM cahiers_vt WHERE project_id=?1",
    "DELETE FROM project_document_fts WHERE project_id=?1",
    "DELETE FROM project_document_passages WHERE project_id=?1",
    "DELETE FROM document_ocr_pages WHERE project_id=?1",
    "DELETE FROM project_documents WHERE project_id=?1",
    "DELETE FROM fiches_anomalie WHERE project_id=?1",
    "DELETE FROM planning_events WHERE project_id=?1",
    "DELETE FROM cable_life_history WHERE cable_id IN(SELECT id FROM cable_lives WHERE project_id=?1)",
    "DELETE FROM cable_lives WHERE project_id=?1",
    "DELETE FROM cable_settings WHERE project_id=?1",
    "DELETE FROM maintenance_sheet_history WHERE sheet_id IN(SELECT id FROM maintenance_sheets WHERE project_id=?1)",
    "DELETE FROM maintenance_sheets WHERE project_id=?1",
    "DELETE FROM maintenance_settings WHERE project_id=?1",
    "DELETE FROM maintenance_sheet_purges WHERE project_id=?1",
    "DELETE FROM safety_documents WHERE project_id=?1",
    "DELETE FROM battery_tests WHERE project_id=?1",
    "DELETE FROM fiches_travail WHERE project_id=?1",
    "DELETE FROM mission_saisies WHERE project_id=?1",
    "DELETE FROM missions WHERE project_id=?1",
    "DELETE FROM battery_test_purges WHERE project_id=?1",
    "DELETE FROM map_features WHERE project_id=?1",
    "DELETE FROM planning_seen WHERE project_id=?1",
    "DELETE FROM projects WHERE id=?1",
};

// What the checks under the store found: the binding's organisation (none
// when working alone) and the centrally accepted revision.
struct Checked {
  std::optional<std::string> organization;
  std::int64_t central_revision = 0;
};

nlohmann::json project_delete_summary(shell::AppState& state, std::string id) {
  return locked(state, [&](shell::Store& store) {
    security::current(store);
    const sqlite::Connection& db = store.connection;
    project_access::require(db, id, store.clock().unix_seconds());
    nlohmann::json summary = nlohmann::json::object();
    const auto count = [&](const char* key, std::string_view sql) { summary[key] = db.query_int(sql, id); };
    count("cahiers", "SELECT count(*) FROM cahiers_vt WHERE project_id=?1");
    count("cahiersClosed",
          "SELECT count(*) FROM cahiers_vt WHERE project_id=?1 AND json_valid(payload) AND "
          "json_extract(payload,'$.state') IN('closed','archived')");
    count("documents", "SELECT count(*) FROM document_artifacts WHERE project_id=?1");
    count("plans", "SELECT count(*) FROM geo_plans WHERE project_id=?1");
    count("sheets", "SELECT count(*) FROM ite_sheets WHERE project_id=?1");
    count("sources", "SELECT count(*) FROM geo_sources WHERE project_id=?1");
    return summary;
  });
}

asio::awaitable<void> delete_project(shell::App& app, std::string id, std::int64_t revision,
                                     std::string confirmation) {
  const cloud::business::SinglePermit permit;
  const std::uint64_t epoch = account::session_epoch();
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  const bool administrator = projects::signed_in_administrator(*state);

  const Checked checked = locked(*state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    projects::writer(user);
    const sqlite::Connection& db = store.connection;
    const std::int64_t now = store.clock().unix_seconds();
    project_access::require(db, id, now);
    sqlite::Statement row = db.prepare("SELECT number,revision FROM projects WHERE id=?1");
    row.bind(1, id);
    if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no project row");
    const std::string number = row.column_text(0);
    const std::int64_t stored_revision = row.column_int(1);
    const bool admin = administrator && user.role == domain::Role::admin;
    if (project_access::authority(db, id, admin, now) == project_access::agent)
      throw AppError::session("Seuls le responsable VT du chantier et un administrateur peuvent le supprimer.");
    if (revision != stored_revision || confirmation != number)
      throw AppError::session("Le chantier a changé ou le numéro saisi est incorrect. Actualisez la liste.");
    Checked found;
    found.organization = db.query_optional_text("SELECT organization_id FROM cloud_profile_binding WHERE id=1");
    if (found.organization) {
      found.central_revision = db.query_int(
          "SELECT coalesce((SELECT CASE WHEN json_valid(state_json) AND json_type(state_json,'$.revision')='integer' "
          "THEN json_extract(state_json,'$.revision') END FROM sync_bases WHERE kind='project' AND entity_id=?1),0)",
          id);
    }
    return found;
  });

  if (checked.organization) {
    const nlohmann::json body = {{"confirmation", confirmation},
                                 {"organizationId", *checked.organization},
                                 {"projectId", id},
                                 {"revision", checked.central_revision}};
    const nlohmann::json answer = co_await cloud::business::exchange<nlohmann::json>(app, deletion_path, body, epoch);
    const auto deleted = answer.is_object() ? answer.find("deleted") : answer.end();
    const auto confirmed = answer.is_object() ? answer.find("projectId") : answer.end();
    if (!answer.is_object() || deleted == answer.end() || *deleted != true || confirmed == answer.end() ||
        !confirmed->is_string() || *confirmed != id)
      throw cloud::business::failed();
  }

  // Found before the store is taken: both ask the central account's guard.
  const std::filesystem::path profile = account::root(app);
  const std::filesystem::path logos = projects::logo_dir(app);
  const std::vector<std::string> removed = locked(*state, [&](shell::Store& store) {
    sqlite::Transaction transaction(store.connection);
    purge(store.connection, id);
    cloud::recovery::purge_project(profile, id);
    transaction.commit();
    return projects::remove_unused_logos(store.connection, logos);
  });
  for (const std::string& hash : removed) domain::logger()->info("Unused company logo removed: {}", hash);
  try {
    app.emit("project-access-changed", nlohmann::json{{"deniedProjectIds", {id}}}.dump());
  } catch (const std::exception& error) {
    // The erasure is committed: it is reported as done.
    domain::logger()->error("project-access-changed not emitted after a deletion: {}", error.what());
  }
}

}  // namespace

void purge(sqlite::Connection& db, std::string_view project_id) {
  for (const std::string_view statement : purge_statements) db.execute(statement, project_id);
}

}  // namespace commands::project_delete

namespace commands {

void register_project_delete(shell::Registry& registry) {
  registry.serve("project_delete_summary", &project_delete::project_delete_summary);
  registry.serve("delete_project", &project_delete::delete_project);
}

}  // namespace commands
