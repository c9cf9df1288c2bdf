// The project's geo plans: geo_save stores a plan as its next revision,
// geo_list answers the project's live plans (readers may list).
#include "geo/plans.hpp"

#include "doors/gate.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <string>

namespace commands::geo {
using namespace ::geo;

nlohmann::json geo_save(shell::AppState& state, nlohmann::json plan, std::string operation_id) {
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    projects::writer(user);
    return save(store.connection, user, std::move(plan), operation_id, store.clock().unix_seconds());
  });
}

shell::WrittenJson geo_list(shell::AppState& state, std::string project_id) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    return shell::WrittenJson{live_plans(store.connection, project_id, store.clock().unix_seconds())};
  });
}

}  // namespace commands::geo

namespace commands {

void register_geo(shell::Registry& registry) {
  registry.serve("geo_save", &geo::geo_save);
  registry.serve("geo_list", &geo::geo_list);
}

}  // namespace commands
