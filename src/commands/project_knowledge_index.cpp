// project_knowledge_prepare and project_knowledge_search: the project's
// archived ITE sheets indexed ten documents per call, and searched, under
// the documentary right "references" and the project's access.
#include "knowledge_service/project_index.hpp"

#include "doors/gate.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace commands::knowledge_service {
using namespace ::knowledge_service::project;

nlohmann::json project_knowledge_prepare(shell::AppState& state, std::string project_id) {
  return doors::locked(state, [&](shell::Store& store) {
    security::require_documentary(store, "references");
    return prepare(store.connection, project_id, store.clock().unix_seconds());
  });
}

nlohmann::json project_knowledge_search(shell::AppState& state, std::string project_id, std::string query) {
  return doors::locked(state, [&](shell::Store& store) {
    security::require_documentary(store, "references");
    return search(store.connection, project_id, query, store.clock().unix_seconds());
  });
}

}  // namespace commands::knowledge_service

namespace commands {

void register_project_knowledge_index(shell::Registry& registry) {
  registry.serve("project_knowledge_prepare", &knowledge_service::project_knowledge_prepare);
  registry.serve("project_knowledge_search", &knowledge_service::project_knowledge_search);
}

}  // namespace commands
