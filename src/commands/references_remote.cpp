// The remote library's frame: reference_remote_status (the screen's polled
// state), reference_remote_cancel (stops the running documentary
// operation), reference_remote_credentials (stores or forgets the
// individual documentary token of a workstation without the central
// account) and reference_remote_cleanup (removes partial downloads
// abandoned for more than thirty days).
#include "cloud/cloud.hpp"
#include "cloud/guard.hpp"
#include "commands/storage.hpp"
#include "doors/gate.hpp"
#include "platform/keychain.hpp"
#include "reference_protocol/fields.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/staging.hpp"
#include "shell/registry.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace commands::references_remote {
namespace {

namespace remote = references::remote;
using domain::AppError;

shell::AppState& app_state(shell::App& app) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  return *state;
}

nlohmann::json reference_remote_status(shell::App& app) {
  return locked(app_state(app), [](shell::Store& store) { return remote::status(store); });
}

void reference_remote_cancel(shell::App& app) {
  remote::user(app_state(app), false);
  remote::request_cancel();
}

void store_credential(const std::string& account, const std::optional<std::string>& value) {
  platform::keychain::Backend& keychain = platform::keychain::current();
  const std::string service(remote::keychain_service);
  if (!value) {
    try {
      keychain.remove(service, account);
    } catch (const platform::keychain::Failure&) {
      throw remote::invalid("Suppression du secret impossible.");
    }
    return;
  }
  if (!reference_protocol::valid_hash(*value))
    throw remote::invalid("Jeton individuel attendu : 64 caractères hexadécimaux.");
  try {
    keychain.write(service, account, {reinterpret_cast<const std::uint8_t*>(value->data()), value->size()});
  } catch (const platform::keychain::Failure&) {
    throw remote::invalid("Enregistrement dans le coffre natif impossible.");
  }
}

asio::awaitable<void> reference_remote_credentials(shell::App& app, std::string right, std::optional<std::string> value) {
  cloud::compatibility();
  const domain::User user = remote::user(app_state(app), right == "publish");
  if (right != "read" && right != "publish") throw remote::invalid("Droit inconnu.");
  const std::string account = remote::credential(user.id, right);
  co_await on_blocking_pool(app, std::string(remote::storage_message),
                            [&account, &value] { store_credential(account, value); });
}

asio::awaitable<std::uint64_t> reference_remote_cleanup(shell::App& app) {
  remote::user(app_state(app), true);
  const remote::Running slot = remote::Running::start("Nettoyage des transferts abandonnés");
  const std::filesystem::path staging = cloud::root(app) / "reference-staging";
  co_return co_await on_blocking_pool(app, std::string(remote::storage_message), [&staging] {
    const auto held = remote::transfer::lock(staging);
    const std::uint64_t removed = remote::transfer::remove_abandoned(staging, std::filesystem::file_time_type::clock::now());
    remote::set_progress("Nettoyage terminé — objets validés et historiques conservés", 0, 0);
    return removed;
  });
}

}  // namespace
}  // namespace commands::references_remote

namespace commands {

void register_references_remote(shell::Registry& registry) {
  registry.serve("reference_remote_status", &references_remote::reference_remote_status);
  registry.serve("reference_remote_cancel", &references_remote::reference_remote_cancel);
  registry.serve("reference_remote_credentials", &references_remote::reference_remote_credentials);
  registry.serve("reference_remote_cleanup", &references_remote::reference_remote_cleanup);
}

}  // namespace commands
