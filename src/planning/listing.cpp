// The listing of planning_list: the project's events with the account's
// standing and change marks.
#include "planning/planning.hpp"

#include "doors/actor.hpp"
#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "projects/projects.hpp"
#include "shell/security_session.hpp"

namespace planning {

PlanningListing planning_list(shell::AppState& state, std::string project_id) {
  // Asked of the state before the store is locked. The authority call below gets true only when
  // this and the stored role both say administrator.
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const sqlite::Connection& db = store.connection;
    const project_access::Standing standing = project_access::authority(
        db, project_id, administrator && user.role == domain::Role::admin, store.clock().unix_seconds());
    PlanningListing listing;
    // A reader never manages, whatever the standing; the role word still shows that standing.
    listing.can_manage = standing != project_access::agent && user.role != domain::Role::reader;
    listing.role = project_access::role_word(standing);
    listing.me = doors::actor(db, user);
    // Comes after me is filled: list_events compares each event's last author with listing.me to
    // set the change marks.
    list_events(db, project_id, user.id, listing);
    return listing;
  });
}

}  // namespace planning
