/*
 * Puts a lost profile key back into the keychain from a package file and its phrase. restore_key
 * takes the sign-in permit and then the vault's mutex, and keeps both until it returns.
 * check_before_dialog settles whether this account may restore and which profile is meant;
 * restore_from then proves the recovered key on the profile's own data before storing it. The
 * keychain entry is written last, so a wrong phrase or a wrong file leaves it untouched.
 */
#include "cloud/access.hpp"
#include "cloud/activation.hpp"
#include "cloud/authority.hpp"
#include "cloud/cloud.hpp"
#include "account/errors.hpp"
#include "account/guard.hpp"
#include "cloud/key_recovery/key_recovery.hpp"
#include "cloud/vault.hpp"
#include "local_storage/context.hpp"
#include "local_storage/conversion.hpp"
#include "local_storage/recovery.hpp"
#include "local_storage/stored_files.hpp"
#include "platform/keychain.hpp"
#include "shell/blocking.hpp"
#include "shell/security_password.hpp"

#include <openssl/crypto.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <semaphore>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cloud::key_recovery {
namespace {

namespace fs = std::filesystem;

// Bounds the sealed marker as read from disk; the next limit bounds its content once opened.
constexpr std::uint64_t marker_limit = 4096;
constexpr std::uint64_t marker_plaintext_limit = 64;
constexpr std::string_view complete = "complete";

// Gives the permit back on return and on throw. Build it only after try_acquire has succeeded:
// releasing a permit that was not taken would push the semaphore past its maximum of one.
struct HeldSemaphore {
  std::binary_semaphore& semaphore;
  ~HeldSemaphore() { semaphore.release(); }
};

// Whether `path` is there, not following a final link; an unreadable entry counts as absent.
bool present(const fs::path& path) {
  // The error code keeps a failed lookup from throwing; the status it leaves then makes exists
  // answer false.
  std::error_code failure;
  return fs::exists(fs::symlink_status(path, failure));
}

// None means that the keychain has no such entry, which callers must tell apart from a keychain
// that failed: the latter throws.
std::optional<platform::keychain::Secret> read_secret(const Entry& item) {
  try {
    return platform::keychain::current().read(item.service(), item.account());
  } catch (const platform::keychain::Failure& failure) {
    throw account::io_error(account::Failure::keychain, failure.what());
  }
}

// Stores the key and reads it back: any failure or difference is the Storage error.
void store_key(const Entry& item, std::span<const std::uint8_t, local_storage::Key::size> key) {
  try {
    platform::keychain::current().write(item.service(), item.account(), key);
  } catch (const platform::keychain::Failure& failure) {
    throw account::io_error(account::Failure::keychain, failure.what());
  }
  const auto back = read_secret(item);
  // The sizes are compared first because CRYPTO_memcmp reads key.size() bytes from both sides.
  if (!back || back->size() != key.size() || CRYPTO_memcmp(back->data(), key.data(), key.size()) != 0)
    throw account::io_error(account::Failure::keychain, "the restored profile key did not read back as written");
}

// The checks before the dialog (steps 4 to 11), under the vault's mutex:
// the profile's identifier, its folder and its key entry.
struct Target {
  std::string id;
  fs::path folder;
};

// The order matters: a known denial stops the work before refresh, and the principal is fetched
// and stored in the vault before permit looks at the organization. Nothing here asks the user or
// writes the profile key.
Target check_before_dialog(const Config& config, const fs::path& profiles, Vault& vault) {
  const std::string account = vault_id(config, vault.subject);
  if (denied(account)) throw account::error("Appareil révoqué : restauration d’accès interdite");
  refresh(account, config, vault);
  auto answered = principal(config, vault);
  if (!answered) throw account::error("Récupération de clé : connexion centrale obligatoire");
  vault.principal = std::move(*answered);
  if (!vault.organization) throw account::error("Choisissez une organisation");
  permit(*vault.organization, config, vault);

  // The identifier depends on both subject and organization, hence the earlier demand for a chosen
  // organization.
  Target target{profile_id(config, vault.subject, *vault.organization), {}};
  target.folder = profiles / target.id;
  if (present(target.folder / "access-revoked.lock"))
    throw account::error("Révocation connue : données conservées, accès refusé");
  if (!present(target.folder / local_storage::marker_name))
    throw account::error("Profil chiffré complet absent. Conservez les fichiers pour une récupération opérateur.");
  // Any entry found stops the restore, even one equal to the key in the file.
  if (read_secret(entry("profile-key:" + target.id)))
    throw account::error("La clé existe déjà : aucun remplacement automatique");
  return target;
}

// Step 12 past the dialog: the key of the chosen file must open the sealed
// marker and the database before it goes to the keychain.
void restore_from(const fs::path& file, std::string_view phrase, const Target& target, std::uint64_t epoch) {
  const std::vector<std::uint8_t> package = local_storage::raw_read(file, local_storage::package_limit);
  // The target's identifier goes into both the recovery and the context, so the key is tried for
  // this profile and no other.
  const local_storage::Context context(local_storage::recover_key(package, phrase, target.id), target.id);
  const std::vector<std::uint8_t> sealed_marker =
      local_storage::raw_read(target.folder / local_storage::marker_name, marker_limit);
  const std::vector<std::uint8_t> marker = context.decode(sealed_marker, marker_plaintext_limit);
  // The length is part of the comparison, so a marker that merely begins with "complete" is
  // refused.
  if (std::string_view(reinterpret_cast<const char*>(marker.data()), marker.size()) != complete)
    throw account::error("La clé ne correspond pas au profil");
  { const auto database = context.open_db((target.folder / "corvantile.sqlite").string()); }
  // Opening the database was only a trial, and its inner scope has already closed it. The epoch is
  // compared after that slow work, right before the one lasting change.
  if (account::session_epoch() != epoch) throw account::error("Restauration annulée");
  store_key(entry("profile-key:" + target.id), context.key());
}

}  // namespace

asio::awaitable<bool> restore_key(shell::App& app, std::string phrase) {
  const security::Wipe wipe(phrase);
  // Taken before the task is queued, so a session change during the wait, the checks or the dialog
  // is noticed.
  const std::uint64_t epoch = account::session_epoch();
  co_return co_await shell::blocking(app.runtime(), [&]() -> bool {
    auto* central = app.states().find<Cloud>();
    if (central == nullptr) throw account::error("Configuration centrale requise");
    // Does not wait: login takes the same permit, so a restore during a sign-in fails at once.
    if (!central->sign_in().try_acquire()) throw account::error("Connexion déjà en cours");
    const HeldSemaphore held{central->sign_in()};
    // Permit first, mutex second, the same order as in login; unwinding frees them in reverse.
    const std::lock_guard lock(central->vault().mutex);
    if (!central->vault().vault)
      throw account::error("Connectez-vous en ligne et choisissez l’organisation avant de restaurer sa clé");
    const Target target = check_before_dialog(central->config(), central->profiles(), *central->vault().vault);

    const std::optional<std::string> chosen = choose_file(app, {.title = "Restaurer la clé de ce profil", .open = true});
    // A cancelled dialog is a normal outcome, reported as false and not as an error.
    if (!chosen) return false;
    restore_from(*chosen, phrase, target, epoch);
    return true;
  });
}

}  // namespace cloud::key_recovery
