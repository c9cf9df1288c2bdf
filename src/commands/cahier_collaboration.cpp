// The shared pointing commands: each takes the store through the gate and
// the session, then runs its routine of cahier_vt/cahier_collaboration.hpp.
#include "cahier_vt/collaboration.hpp"

#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

namespace commands {
namespace {

namespace collaboration = sync_protocol::cahier_collaboration;
using domain::AppError;
shell::WrittenJson cahier_vt_act(shell::AppState& state, std::string id, collaboration::Action action) {
  // The withdrawal of shared pointing is told before anything else.
  if (std::holds_alternative<collaboration::Start>(action.content))
    throw AppError::validation("Le mode travail partagé a été retiré. Pointez directement dans les fiches de VT.");
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    return shell::WrittenJson{cahier_vt::record_act(store.connection, user,
                                                    administrator && user.role == domain::Role::admin, id,
                                                    std::move(action), store.clock().unix_seconds())};
  });
}

shell::WrittenJson cahier_vt_collaboration(shell::AppState& state, std::string id) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    return shell::WrittenJson{cahier_vt::response(store.connection, id, store.clock().unix_seconds())};
  });
}

}  // namespace

void register_cahier_collaboration(shell::Registry& registry) {
  registry.serve("cahier_vt_act", &cahier_vt_act);
  registry.serve("cahier_vt_collaboration", &cahier_vt_collaboration);
}

}  // namespace commands
