// The central account's commands that are served so far.
#include "cloud/authority.hpp"
#include "cloud/guard.hpp"
#include "cloud/native/login.hpp"
#include "shell/blocking.hpp"
#include "shell/registry.hpp"

#include <nlohmann/json.hpp>

namespace commands {

namespace {

// The sign-in holds a blocking-pool thread while its window is open.
asio::awaitable<nlohmann::json> cloud_login(shell::App& app) {
  co_return co_await shell::blocking(app.runtime(), [&app] { return cloud::native::login(app); });
}

}  // namespace

void register_cloud(shell::Registry& registry) {
  // The sign-in screen's "Annuler": whatever waits on the session epoch drops its result.
  registry.serve("cloud_cancel", [] { cloud::EPOCH.fetch_add(1); });
  registry.serve("cloud_known_account", &cloud::known_account);
  registry.serve("cloud_login", &cloud_login);
}

}  // namespace commands
