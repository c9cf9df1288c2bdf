// The remote library's frame: reference_remote_status (the screen's polled
// state), reference_remote_cancel (stops the running documentary
// operation), reference_remote_credentials (stores or forgets the
// individual documentary token of a workstation without the central
// account), reference_remote_cleanup (removes partial downloads
// abandoned for more than thirty days), ns1_remote_check (whether the
// signed library announces another active NS1 version), reference_remote_sync
// (brings the official library up to date) and ns1_catalogue_sync (refused:
// the field application's own).
#include "cloud/cloud.hpp"
#include "account/guard.hpp"
#include "commands/storage.hpp"
#include "doors/gate.hpp"
#include "cloud/access.hpp"
#include "platform/keychain.hpp"
#include "procedure_cache/key.hpp"
#include "reference_protocol/fields.hpp"
#include "reference_protocol/library.hpp"
#include "references/remote/held_store.hpp"
#include "references/remote/ns1.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/staging.hpp"
#include "references/remote/sync.hpp"
#include "references/remote/transfer.hpp"
#include "shell/blocking.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace commands::references {
namespace {

namespace remote = ::references::remote;
using domain::AppError;

using ::references::remote::app_state;

nlohmann::json reference_remote_status(shell::App& app) {
  // Takes no Running slot, unlike the cleanup and the synchronisation, since it only reports.
  return doors::locked(app_state(app), [](shell::Store& store) { return remote::status(store); });
}

void reference_remote_cancel(shell::App& app) {
  // Called for its check alone; the user it returns is not needed.
  remote::user(app_state(app), false);
  // No Running slot is started here, so the request does not compete with the operation it is
  // meant to stop.
  remote::request_cancel();
}

// One function serves both directions: no value removes the secret, a value replaces or creates
// it. Keychain failures become messages for the screen, with a different one for each direction.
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
  // The format is checked before the keychain is touched, so a token of 63 characters is refused
  // and the entry already stored stays as it was.
  if (!reference_protocol::valid_hash(*value))
    throw remote::invalid("Jeton individuel attendu : 64 caractères hexadécimaux.");
  try {
    // The keychain takes bytes: the pointer and size cover the characters of the token without the
    // terminating zero.
    keychain.write(service, account, {reinterpret_cast<const std::uint8_t*>(value->data()), value->size()});
  } catch (const platform::keychain::Failure&) {
    throw remote::invalid("Enregistrement dans le coffre natif impossible.");
  }
}

asio::awaitable<void> reference_remote_credentials(shell::App& app, std::string right, std::optional<std::string> value) {
  account::compatibility();
  // The stricter flag is passed only for "publish". An unknown right such as "other" is first
  // treated like "read" here, then refused on the next line before any account name is built.
  const domain::User user = remote::user(app_state(app), right == "publish");
  if (right != "read" && right != "publish") throw remote::invalid("Droit inconnu.");
  // The entry name depends on both the user and the right, so the read and publish tokens of one
  // user are kept apart.
  const std::string account = remote::credential(user.id, right);
  co_await on_blocking_pool(app, std::string(remote::storage_message),
                            [&account, &value] { store_credential(account, value); });
}

asio::awaitable<std::uint64_t> reference_remote_cleanup(shell::App& app) {
  remote::user(app_state(app), true);
  // The slot is a named local of the coroutine, so it lasts through the pool work and is released
  // on return or on an exception.
  const remote::Running slot = remote::Running::start("Nettoyage des transferts abandonnés");
  const std::filesystem::path staging = account::root(app) / "reference-staging";
  co_return co_await on_blocking_pool(app, std::string(remote::storage_message), [&staging] {
    // The lock needs a name: an unnamed result would be destroyed at the end of this statement and
    // the removal would run without it.
    const auto held = remote::transfer::lock(staging);
    // The current time comes from the clock of file times, so it can be compared directly with the
    // modification times of files.
    const std::uint64_t removed = remote::transfer::remove_abandoned(staging, std::filesystem::file_time_type::clock::now());
    remote::set_progress("Nettoyage terminé — objets validés et historiques conservés", 0, 0);
    return removed;
  });
}

asio::awaitable<nlohmann::json> reference_remote_sync(shell::App& app) {
  shell::AppState& state = app_state(app);
  doors::locked(state, [](shell::Store& store) {
    // The right asked for depends on the account: library_area chooses it from the signed-in user.
    security::require_documentary(store, remote::library_area(security::current(store)));
  });
  const domain::User user = remote::user(state, false);
  const remote::Running slot = remote::Running::start("Vérification des mises à jour");
  remote::set_progress("Vérification des mises à jour", 0, 0);
  std::optional<AppError> failure;
  try {
    // The last argument is true for an account not allowed the references. The answer says whether
    // they were part of this run, which the screen receives as referencesIncluded.
    const bool included = co_await remote::sync(app, user.id, !remote::references_allowed(user));
    co_return nlohmann::json{{"referencesIncluded", included}};
  } catch (const AppError& error) {
    // Only application errors are kept for the progress line; another exception leaves directly
    // and the last progress label stays.
    failure = error;
  }
  // The message replaces the progress label before the same error is thrown to the caller, so both
  // places tell the same story.
  remote::set_progress(failure->message(), 0, 0);
  throw *failure;
}

asio::awaitable<nlohmann::json> ns1_catalogue_sync(shell::App&) {
  throw remote::invalid("Réservé à l’application mobile");
  // Never reached, but a co_return makes this function a coroutine. The refusal is thus delivered
  // when the call is awaited, like the errors of the other commands.
  co_return nlohmann::json();
}

asio::awaitable<nlohmann::json> ns1_remote_check(shell::App& app) {
  shell::AppState& state = app_state(app);
  doors::locked(state, [](shell::Store& store) { security::require_documentary(store, "ns1"); });
  const domain::User user = remote::user(state, false);
  // The profile's epoch is noted before the first wait. The token is read and the library fetched
  // without the store, so the profile may change meanwhile.
  const std::uint64_t epoch = account::EPOCH.load();
  const remote::Bearer held = co_await on_blocking_pool(app, std::string(remote::storage_message),
                                                [&app, &user] { return remote::bearer(app, user.id); });
  const auto client = remote::transfer::client_with_policy(account::service(app), held.proof, false);
  const std::string answer =
      co_await remote::transfer::send_json(app.runtime(), client, "GET", "/library.json", held.token, std::nullopt, {});
  // The raw answer is verified before its catalogue or payload is used.
  const auto library = remote::verified_library(answer);
  // If the epoch was 4 at the start and is 5 now, the answer was fetched for another profile and
  // is dropped before it is compared with the database.
  if (account::EPOCH.load() != epoch) throw remote::invalid("Profil changé pendant la vérification");
  remote::ns1::UpdateCheck check;
  // A library without a catalogue leaves check as it was constructed, and the store is not taken.
  if (library.catalog)
    check = doors::locked(state, [&](shell::Store& store) {
      // The comparison only needs the store for this short step, after the network work is over.
      return remote::ns1::check_update(store.connection, *library.catalog, library.payload);
    });
  co_return nlohmann::json{{"available", check.available}, {"update", check.update}};
}

}  // namespace
}  // namespace commands::references

namespace commands {

void register_references_remote(shell::Registry& registry) {
  registry.serve("reference_remote_status", &references::reference_remote_status);
  registry.serve("reference_remote_cancel", &references::reference_remote_cancel);
  registry.serve("reference_remote_credentials", &references::reference_remote_credentials);
  registry.serve("reference_remote_cleanup", &references::reference_remote_cleanup);
  registry.serve("ns1_remote_check", &references::ns1_remote_check);
  registry.serve("reference_remote_sync", &references::reference_remote_sync);
  registry.serve("ns1_catalogue_sync", &references::ns1_catalogue_sync);
}

}  // namespace commands
