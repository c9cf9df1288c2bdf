// The deletion of a geo plan, once the user has retyped its name.
#include "geo/lifecycle.hpp"

#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <string>

namespace commands::geo {
using namespace ::geo;

nlohmann::json geo_delete(shell::AppState& state, std::string project_id, std::string id,
                          std::int64_t expected_revision, std::string expected_name, std::string operation_id) {
  // The session check, the writer check and the deletion share one hold of the store, so no other
  // holder can act between them.
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    // Nothing is read back from this call, so it can stop a user only by throwing, before the
    // request is built.
    projects::writer(user);
    // The moves empty the captured parameters; from here on only the request holds these values.
    const Deletion request{std::move(project_id), std::move(id), expected_revision, std::move(expected_name),
                           std::move(operation_id)};
    return delete_plan(store.connection, user, request, store.clock().unix_seconds());
  });
}

}  // namespace commands::geo

namespace commands {

void register_geo_lifecycle(shell::Registry& registry) {
  registry.serve("geo_delete", &geo::geo_delete);
}

}  // namespace commands
