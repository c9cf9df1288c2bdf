// The project commands: save_project creates or edits a project,
// list_projects answers the projects the signed-in account may use with the
// counters of the project list and the dashboard.
#include "projects/projects.hpp"

#include "fiches_anomalie/fiches_anomalie.hpp"
#include "doors/gate.hpp"
#include "projects/management.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <vector>

namespace commands::projects {
namespace {

using domain::AppError;

bool known_status(std::string_view status) {
  return status == "preparation" || status == "active" || status == "completed" || status == "archived";
}

std::string_view role_name(project_access::Standing standing) {
  switch (standing) {
    case project_access::agent:
      return "agent";
    case project_access::admin:
      return "admin";
    case project_access::manager:
      break;
  }
  return "responsable";
}

// The counters of one project in the listing statement, in column order
// after the project's own eight columns.
// A notebook's payload when it reads and is not in the trash, else '{}'.
#define LIVE_NOTEBOOK                                                                                    \
  "CASE WHEN json_valid(c.payload) AND json_extract(c.payload,'$.trashedAt') IS NULL THEN c.payload " \
  "ELSE '{}' END"

// The project's own eight columns, then its five counters.
constexpr std::string_view listing =
    "SELECT p.created_by,p.id,p.name,p.number,p.company_id,p.status,p.details_json,p.revision,"
    "(SELECT count(*) FROM ite_sheets s WHERE s.project_id=p.id AND s.deleted_at IS NULL),"
    "(SELECT count(*) FROM ite_sheets s WHERE s.project_id=p.id AND s.deleted_at IS NULL AND "
    "s.completed_at IS NOT NULL),"
    "(SELECT count(*) FROM cahiers_vt c WHERE c.project_id=p.id AND json_valid(c.payload) AND "
    "json_extract(c.payload,'$.trashedAt') IS NULL),"
    "(SELECT count(*) FROM cahiers_vt c,json_each(" LIVE_NOTEBOOK ",'$.reserves') r WHERE c.project_id=p.id AND "
    "r.type='object' AND json_extract(r.value,'$.lift') IS NULL),"
    "(SELECT count(*) FROM cahiers_vt c,json_each(" LIVE_NOTEBOOK ",'$.reserves') r WHERE c.project_id=p.id AND "
    "r.type='object' AND json_extract(r.value,'$.lift') IS NOT NULL) "
    "FROM projects p ORDER BY p.updated_at DESC,p.id";

#undef LIVE_NOTEBOOK

}  // namespace

bool signed_in_administrator(shell::AppState& state) {
  const domain::User user = locked(state, [](shell::Store& store) { return security::current(store); });
  return project_access::administrator(user);
}

std::string save_project(shell::AppState& state, ProjectInput input) {
  const bool administrator = signed_in_administrator(state);
  return locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    writer(user);
    const bool admin = administrator && user.role == domain::Role::admin;
    const std::string_view name = common::trim_unicode_whitespace(input.name);
    const std::string_view number = common::trim_unicode_whitespace(input.number);
    if (name.empty() || number.empty() || input.name.size() > 200 || input.number.size() > 100)
      throw invalid("Renseignez le nom et le numéro du projet.");
    if (!known_status(input.status)) throw invalid("Statut de chantier invalide.");
    fields_valid(input.details);
    sqlite::Connection& db = store.connection;
    if (input.company_id &&
        db.query_int("SELECT EXISTS(SELECT 1 FROM companies c WHERE c.id=?1 AND (c.deleted_at IS NULL OR "
                     "EXISTS(SELECT 1 FROM projects p WHERE p.id=?2 AND p.company_id=?1)))",
                     *input.company_id, input.id) == 0)
      throw invalid("Entreprise introuvable.");
    const std::int64_t now = store.clock().unix_seconds();
    if (!input.id) project_access::require_create(db, now);

    const std::string stamp = database::rfc3339_utc_now();
    const std::string details = json(input.details);
    sqlite::Transaction transaction(db);
    std::string id;
    if (!input.id) {
      id = common::Uuid::v4().to_string();
      db.execute(
          "INSERT INTO projects(id,name,number,company_id,status,details_json,created_by,created_at,updated_at) "
          "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?8)",
          id, name, number, input.company_id, input.status, details, user.id, stamp);
    } else {
      id = *input.id;
      project_access::require_manager(db, id, admin, now);
      const int changed =
          input.revision ? db.execute(
                               "UPDATE projects SET name=?1,number=?2,company_id=?3,status=?4,details_json=?5,"
                               "revision=revision+1,updated_at=?6 WHERE id=?7 AND revision=?8",
                               name, number, input.company_id, input.status, details, stamp, id, *input.revision)
                         : 0;
      if (changed != 1) throw invalid("Le chantier a changé. Rechargez-le avant de modifier.");
    }
    database::audit(db, user.id, "project_saved", "project", id);
    journal_project(db, id);
    transaction.commit();
    return id;
  });
}

std::vector<Project> list_projects(shell::AppState& state) {
  const bool administrator = signed_in_administrator(state);
  return locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const bool admin = administrator && user.role == domain::Role::admin;
    const std::int64_t now = store.clock().unix_seconds();
    const sqlite::Connection& db = store.connection;
    std::vector<Project> projects;
    sqlite::Statement rows = db.prepare(listing);
    while (rows.step()) {
      const std::string id = rows.column_text(1);
      if (!project_access::allowed(db, id, now)) continue;
      Project project;
      project.created_by = rows.column_optional_text(0);
      project.id = id;
      project.name = rows.column_text(2);
      project.number = rows.column_text(3);
      project.company_id = rows.column_optional_text(4);
      project.status = rows.column_text(5);
      project.revision = rows.column_int(7);
      project.sheet_count = rows.column_int(8);
      project.completed_count = rows.column_int(9);
      project.cahier_count = rows.column_int(10);
      project.reserve_open = rows.column_int(11);
      project.reserve_lifted = rows.column_int(12);
      project.role = role_name(project_access::authority(db, id, admin, now));
      const auto alerts = management::alert_counts(db, id);
      project.alerts_expired = alerts.expired;
      project.alerts_soon = alerts.soon;
      const auto sheets = fiches_anomalie::counts(db, id);
      project.fa_open = sheets.open;
      project.fa_total = sheets.total;
      project.details = decode(rows.column_text(6));
      projects.push_back(std::move(project));
    }
    return projects;
  });
}

}  // namespace commands::projects

namespace commands {

void register_projects(shell::Registry& registry) {
  registry.serve("save_project", &projects::save_project);
  registry.serve("list_projects", &projects::list_projects);
}

}  // namespace commands
