// The project's impact models: project_models_sync installs the current
// release from the documentary service, project_models shows it, runs an
// analysis on one of its bindings or lists the analyses kept. The models
// are checked against the knowledge library's installed release.
#include "knowledge_service/releases.hpp"
#include "project_models/analysis.hpp"
#include "project_models/download.hpp"
#include "project_models/models.hpp"

#include "doors/gate.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace commands::project_models {

nlohmann::json project_models_sync(shell::App& app, std::string project_id) {
  return ::project_models::sync(app, project_id);
}

nlohmann::json project_models(shell::AppState& state, std::string project_id, std::string action,
                              std::optional<std::string> binding_id,
                              std::optional<::knowledge::impact::Scenario> scenario) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    return ::project_models::act(store.connection, project_id, action, binding_id, scenario,
                                 store.clock().unix_seconds());
  });
}

}  // namespace commands::project_models

namespace commands {

void register_project_models(shell::Registry& registry) {
  ::project_models::use_library_source(&::knowledge_service::current);
  registry.serve("project_models_sync", &project_models::project_models_sync);
  registry.serve("project_models", &project_models::project_models);
}

}  // namespace commands
