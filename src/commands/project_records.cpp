// The sites and installations of a project: save_project_record creates or
// edits one, list_project_records answers those of a project, sites first.
// Every save journals the whole project again.
#include "projects/projects.hpp"

#include "doors/gate.hpp"
#include "common/text.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <vector>

namespace commands {
namespace {

// Everything from the session to the write runs in one hold of the store, so the project and the
// rights cannot change between the checks and write_record.
std::string save_project_record(shell::AppState& state, projects::Record input) {
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    projects::writer(user);
    // The flag was read before the store was taken, so it counts only if the user read under the
    // store also has the admin role.
    const bool admin = administrator && user.role == domain::Role::admin;
    sqlite::Connection& db = store.connection;
    const std::int64_t now = store.clock().unix_seconds();
    projects::active_project(db, input.project_id, now);
    // An account whose authority over this project is agent may not edit its records, even though
    // it passed the writer check.
    if (project_access::authority(db, input.project_id, admin, now) == project_access::agent)
      throw domain::AppError::forbidden(std::string(project_access::manager_message));
    projects::fields_valid(input.fields);
    const auto name = input.fields.find("name");
    // The test for a missing name comes first, since the iterator can be read only when find
    // succeeded.
    if (name == input.fields.end() || common::is_blank(name->second))
      throw projects::invalid("Renseignez la désignation.");
    // An equipment_id is refused for each kind, a parent_id only for a site. An installation with
    // a parent_id goes on to the same-project check.
    if (input.equipment_id || (input.kind == "site" && input.parent_id))
      throw projects::invalid("Rattachement incompatible avec ce type d’élément.");
    const projects::Table found = projects::table(input.kind);
    if (input.parent_id) projects::same_project(db, "site", *input.parent_id, input.project_id);

    return projects::write_record(db, {input, found, user.id});
  });
}

std::vector<projects::Record> list_project_records(shell::AppState& state, std::string project_id) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    const sqlite::Connection& db = store.connection;
    // Project access is required before the records are read.
    project_access::require(db, project_id, store.clock().unix_seconds());
    return projects::records(db, project_id);
  });
}

}  // namespace

void register_project_records(shell::Registry& registry) {
  registry.serve("save_project_record", &save_project_record);
  registry.serve("list_project_records", &list_project_records);
}

}  // namespace commands
