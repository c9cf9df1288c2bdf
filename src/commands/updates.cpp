// The update commands: the journal and the small commands served at once,
// the check and the download on the blocking pool (they wait for the
// update server), each answering the journal; the installation.
#include "cloud/cloud.hpp"
#include "account/central.hpp"
#include "domain/app_error.hpp"
#include "shell/app.hpp"
#include "shell/blocking.hpp"
#include "shell/registry.hpp"
#include "updates/install.hpp"
#include "updates/operations.hpp"
#include "updates/service.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>

namespace commands {

namespace {

// Gives a reference to the service kept in the application's states, not a copy, so the commands
// share one service. A missing service ends as an exception, which spares callers a null test.
updates::Updates& update_service(shell::App& app) {
  updates::Updates* service = app.states().find<updates::Updates>();
  if (service == nullptr) throw updates::fail("Service de mise à jour indisponible");
  return *service;
}

updates::Journal updates_status(updates::Updates& service) { return service.status(); }

updates::Journal updates_defer(updates::Updates& service) {
  using namespace std::chrono;
  // The wall clock is needed because defer is given seconds since the epoch, which a steady clock
  // does not offer. The cast drops the fraction: 90.9 s becomes 90.
  return updates::defer(service, duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

updates::Journal updates_preferences(updates::Updates& service, const updates::Preferences& preferences) {
  return updates::set_preferences(service, preferences);
}

nlohmann::json updates_profile_ready(shell::App& app, bool seen) {
  // The account folder is resolved before the service is looked up, so a failure there is the one
  // reported.
  const std::filesystem::path folder = account::root(app);
  return updates::profile_ready(update_service(app), folder, seen);
}

asio::awaitable<updates::Journal> updates_check(shell::App& app) {
  updates::Updates& service = update_service(app);
  // The lookup is done before the job is queued, so a missing service is refused without using the
  // pool. The job holds a reference: the service must outlive it.
  co_return co_await shell::blocking(app.runtime(), [&service] { return updates::check(service); });
}

asio::awaitable<updates::Journal> updates_download(shell::App& app) {
  updates::Updates& service = update_service(app);
  // Follows the same path as the check, with the same demand on the service's lifetime.
  co_return co_await shell::blocking(app.runtime(), [&service] { return updates::download(service); });
}

}  // namespace

void register_updates(shell::Registry& registry) {
  registry.serve("updates_status", &updates_status);
  registry.serve("updates_defer", &updates_defer);
  registry.serve("updates_preferences", &updates_preferences);
  registry.serve("updates_profile_ready", &updates_profile_ready);
  registry.serve("updates_check", &updates_check);
  registry.serve("updates_download", &updates_download);
  // Served straight from the updates code, with no wrapper here.
  registry.serve("updates_install", &updates::install);
}

}  // namespace commands
