// project_knowledge_geo: the objects of the project's active geo plans
// searched for a question ("search"), and a found plan opened again while
// unchanged ("plan").
#include "project_sources/geo.hpp"

#include "doors/gate.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace commands::project_sources {

nlohmann::json project_knowledge_geo(shell::AppState& state, std::string project_id, std::string action,
                                     std::optional<std::string> query, std::optional<std::string> plan_id,
                                     std::optional<std::string> expected_sha) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    if (action == "search" && query) return ::project_sources::geo_search(store.connection, project_id, *query);
    if (action == "plan" && plan_id && expected_sha)
      return ::project_sources::geo_plan(store.connection, project_id, *plan_id, *expected_sha);
    throw ::project_sources::geo_invalid();
  });
}

}  // namespace commands::project_sources

namespace commands {

void register_project_geo(shell::Registry& registry) {
  registry.serve("project_knowledge_geo", &project_sources::project_knowledge_geo);
}

}  // namespace commands
