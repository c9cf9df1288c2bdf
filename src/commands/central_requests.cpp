// push_register, push_start and project_knowledge_remote: central requests
// made for the front end that store nothing locally.
#include "sync/business_remote.hpp"
#include "shell/registry.hpp"

namespace commands::sync {
namespace {

// A desktop has no push token to give: the front end's registration loop
// calls this instead and stops at its first answer.
asio::awaitable<void> push_start(shell::App&) { co_return; }

asio::awaitable<nlohmann::json> project_knowledge_remote(shell::App& app, std::string project_id,
                                                         std::string action, std::optional<std::string> query,
                                                         std::optional<std::string> version_id,
                                                         std::optional<std::string> plan_id,
                                                         std::optional<std::string> expected_sha) {
  return business_sync::project_knowledge_remote(
      app, {std::move(project_id), std::move(action), std::move(query), std::move(version_id), std::move(plan_id),
            std::move(expected_sha)});
}

}  // namespace
}  // namespace commands::sync

namespace commands {

void register_central_requests(shell::Registry& registry) {
  registry.serve("push_register", &business_sync::register_push);
  registry.serve("push_start", &sync::push_start);
  registry.serve("project_knowledge_remote", &sync::project_knowledge_remote);
}

}  // namespace commands
