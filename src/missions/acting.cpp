// Who acts on a project's missions, and the listing of mission_list.
#include "missions/missions.hpp"

#include "doors/actor.hpp"
#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "shell/security_session.hpp"

namespace missions {

Acting acting(shell::Store& store, std::string_view project_id, bool administrator, bool writes) {
  Acting found;
  found.user = security::current(store);
  const sqlite::Connection& db = store.connection;
  // Read once, so that the project check and the authority lookup judge the same instant.
  const std::int64_t now = store.clock().unix_seconds();
  if (writes) {
    projects::writer(found.user);
    projects::active_project(db, project_id, now);
  }
  // The caller's flag is not enough: the user read from this store must hold the admin role as
  // well.
  const bool admin = administrator && found.user.role == domain::Role::admin;
  found.standing = project_access::authority(db, project_id, admin, now);
  found.me = doors::actor(db, found.user);
  return found;
}

MissionListing mission_list(shell::AppState& state, std::string project_id) {
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    // Listing only reads, so the writer and active-project checks are skipped; identity and
    // standing come from the same store as the rows listed.
    const Acting actor = acting(store, project_id, administrator, false);
    return list_missions(store.connection, project_id, actor.me, actor.manager());
  });
}

}  // namespace missions
