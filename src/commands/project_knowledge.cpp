// Whether the signed-in account may still consult a project, and until when;
// project screens call it when project access changes.
#include "doors/project_access.hpp"

#include "doors/gate.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace commands {

nlohmann::json project_knowledge_access(shell::AppState& state, std::string project_id) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    const std::optional<std::int64_t> expires_at =
        project_access::expiry(store.connection, project_id, store.clock().unix_seconds());
    return nlohmann::json{{"expiresAt", expires_at ? nlohmann::json(*expires_at) : nlohmann::json(nullptr)}};
  });
}


void register_project_knowledge(shell::Registry& registry) {
  registry.serve("project_knowledge_access", &project_knowledge_access);
}

}  // namespace commands
