// The project listing of list_projects, and the administrator check that the
// commands of every area ask before they hold the store.
#include "projects/projects.hpp"

#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "projects/management.hpp"
#include "shell/security_session.hpp"

namespace projects {

bool signed_in_administrator(shell::AppState& state) {
  // The lock is held only to read the user and is released before the administrator question is
  // put, so call this outside doors::locked.
  const domain::User user = doors::locked(state, [](shell::Store& store) { return security::current(store); });
  return project_access::administrator(user);
}

std::vector<Project> list_projects(shell::AppState& state, const SheetCounter& count_sheets) {
  const bool administrator = signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    // The store was released between the two reads and the session may have changed. The earlier
    // answer therefore counts only if the user read now still has the admin role.
    const bool admin = administrator && user.role == domain::Role::admin;
    const std::int64_t now = store.clock().unix_seconds();
    const sqlite::Connection& db = store.connection;
    // The first callback decides whether a project is listed, the second completes it. Both use
    // the same `now`, so access and role are judged at one instant.
    return listed_projects(
        db, [&](std::string_view id) { return project_access::allowed(db, id, now); },
        [&](Project& project) {
          project.role = project_access::role_word(project_access::authority(db, project.id, admin, now));
          const auto alerts = management::alert_counts(db, project.id);
          project.alerts_expired = alerts.expired;
          project.alerts_soon = alerts.soon;
          count_sheets(db, project);
        });
  });
}

}  // namespace projects
