// The central account's commands that are served so far.
#include "cloud/authority.hpp"
#include "cloud/guard.hpp"
#include "shell/registry.hpp"

#include <nlohmann/json.hpp>

namespace commands {

void register_cloud(shell::Registry& registry) {
  // The sign-in screen's "Annuler": whatever waits on the session epoch drops its result.
  registry.serve("cloud_cancel", [] { cloud::EPOCH.fetch_add(1); });
  registry.serve("cloud_known_account", &cloud::known_account);
}

}  // namespace commands
