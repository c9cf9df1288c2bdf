// The central account's commands.
#include "cloud/account.hpp"
#include "cloud/authority.hpp"
#include "account/guard.hpp"
#include "cloud/native/login.hpp"
#include "shell/blocking.hpp"
#include "shell/registry.hpp"

#include <nlohmann/json.hpp>

namespace commands {

namespace {

// The sign-in holds a blocking-pool thread while its window is open; the
// other commands hold one across their requests, the vault mutex with it.
asio::awaitable<nlohmann::json> cloud_login(shell::App& app) {
  // The other wrappers follow this pattern: the blocking call runs on the pool while the coroutine
  // stays suspended, and its JSON answer is passed on as it comes.
  co_return co_await shell::blocking(app.runtime(), [&app] { return cloud::native::login(app); });
}

asio::awaitable<nlohmann::json> cloud_restore(shell::App& app) {
  co_return co_await shell::blocking(app.runtime(), [&app] { return cloud::restore(app); });
}

asio::awaitable<nlohmann::json> cloud_select_organization(shell::App& app, std::string organization) {
  // The lambda borrows `organization` from the coroutine frame, which lives as long as this
  // co_await is pending. The parameter is taken by value so that the frame owns the text; a
  // reference parameter could dangle once the caller has returned.
  co_return co_await shell::blocking(app.runtime(),
                                     [&app, &organization] { return cloud::select_organization(app, organization); });
}

asio::awaitable<nlohmann::json> cloud_check(shell::App& app) {
  co_return co_await shell::blocking(app.runtime(), [&app] { return cloud::check(app); });
}

// Answers false at once, without the pool or the account, so the front end gets a plain refusal
// instead of an error.
asio::awaitable<bool> cloud_device_unlock(shell::App&) { co_return false; }

asio::awaitable<nlohmann::json> cloud_sessions(shell::App& app, std::optional<std::string> revoke) {
  // An absent `revoke` is forwarded as an empty optional, which leaves the choice between the two
  // cases to cloud::sessions.
  co_return co_await shell::blocking(app.runtime(), [&app, &revoke] { return cloud::sessions(app, revoke); });
}

asio::awaitable<void> cloud_password_settings(shell::App& app) {
  co_await shell::blocking(app.runtime(), [&app] { cloud::password_settings(app); });
}

asio::awaitable<void> cloud_save_photo(shell::App& app, std::string account_id, std::string photo) {
  co_await shell::blocking(app.runtime(), [&app, &account_id, &photo] { cloud::save_photo(app, account_id, photo); });
}

}  // namespace

void register_cloud(shell::Registry& registry) {
  // The sign-in screen's "Annuler": whatever waits on the session epoch drops its result.
  registry.serve("cloud_cancel", [] { account::EPOCH.fetch_add(1); });
  // Served directly, without a wrapper, so nothing here moves it to the blocking pool.
  registry.serve("cloud_known_account", &cloud::known_account);
  registry.serve("cloud_login", &cloud_login);
  registry.serve("cloud_restore", &cloud_restore);
  registry.serve("cloud_select_organization", &cloud_select_organization);
  registry.serve("cloud_check", &cloud_check);
  registry.serve("cloud_device_unlock", &cloud_device_unlock);
  registry.serve("cloud_sessions", &cloud_sessions);
  registry.serve("cloud_password_settings", &cloud_password_settings);
  registry.serve("cloud_save_photo", &cloud_save_photo);
}

}  // namespace commands
