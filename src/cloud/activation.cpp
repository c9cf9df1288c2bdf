/*
 * Turns a signed-in vault with an organisation and a permit into an open local session. activate
 * checks the permit and the revocation marks, prepares a private folder and its key, opens the
 * database, binds it to the identity, and publishes the session last. The numbers beside its lines
 * give the order of the steps, and most rely on the earlier ones. The helpers turn system and
 * keychain failures into I/O errors, so an unreadable item is not mistaken for a missing one.
 */
#include "cloud/activation.hpp"

#include "account/rights.hpp"
#include "cloud/authority.hpp"
#include "account/guard_state.hpp"
#include "startup/database.hpp"
#include "database/stamps.hpp"
#include "documents/cache.hpp"
#include "local_storage/context.hpp"
#include "local_storage/conversion.hpp"
#include "platform/folders.hpp"
#include "platform/keychain.hpp"
#include "references/catalog.hpp"
#include "references/remote/restricted.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/users.hpp"

#include "common/hash.hpp"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace cloud {
namespace {

namespace fs = std::filesystem;
using memory::SecretBytes;

// While this file lies in the profile folder, offline activation is refused; clear_revocation
// removes it on an online one.
constexpr std::string_view revoked_marker = "access-revoked.lock";

// A view without a copy: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// present tells a missing item from an empty one. A keychain failure throws instead of reporting
// absence; otherwise profile_key could draw a new key over one that is merely unreadable.
platform::keychain::Secret read_item(const Entry& item, bool& present) {
  try {
    auto found = platform::keychain::current().read(item.service(), item.account());
    present = found.has_value();
    return found ? std::move(*found) : platform::keychain::Secret();
  } catch (const platform::keychain::Failure& failure) {
    throw account::io_error(account::Failure::keychain, failure.what());
  }
}

void write_item(const Entry& item, std::span<const std::uint8_t> bytes) {
  try {
    platform::keychain::current().write(item.service(), item.account(), bytes);
  } catch (const platform::keychain::Failure& failure) {
    throw account::io_error(account::Failure::keychain, failure.what());
  }
}

// Step 6: the folder, 0700 from its creation, and never a link.
void make_profile_folder(const fs::path& folder) {
  std::error_code failure;
  platform::make_folders_below(folder.parent_path().parent_path(), folder.parent_path(), failure);
  if (failure) throw account::io_error(account::Failure::file, failure.message());
  // An existing folder is accepted, which is why its kind and mode are still examined below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw account::io_error(account::Failure::file, std::string(std::strerror(errno)));
  struct stat status{};
  // lstat looks at the entry itself; stat would follow a link and report the folder behind it.
  if (::lstat(folder.c_str(), &status) != 0) throw account::io_error(account::Failure::file, std::string(std::strerror(errno)));
  if (S_ISLNK(status.st_mode)) throw account::error("Profil symbolique refusé");
  if (!S_ISDIR(status.st_mode)) throw account::io_error(account::Failure::none, "the profile is not a folder");
  // mkdir sets the mode only on a new folder, so one that already existed is brought to 0700 here.
  if (::chmod(folder.c_str(), 0700) != 0) throw account::io_error(account::Failure::file, std::string(std::strerror(errno)));
}

// Step 8: the profile key, drawn once and read back before use.
local_storage::Key profile_key(const std::string& id, const fs::path& folder) {
  const Entry item = entry("profile-key:" + id);
  bool present = false;
  SecretBytes stored = read_item(item, present);
  if (present) {
    // A key of the wrong size is an error and is not replaced. The check must also come first
    // because the span below reads exactly 32 bytes.
    if (stored.size() != local_storage::Key::size) throw account::io_error(stored.bytes());
    return local_storage::Key(std::span<const std::uint8_t, 32>(stored.data(), 32));
  }
  // A marker or recovery folder shows that the profile was used before. A new key could not open
  // what the old one protected, so recovery is demanded instead.
  if (fs::exists(folder / local_storage::marker_name) || fs::exists(folder / local_storage::recovery_directory_name))
    throw account::error("Clé du profil absente. Récupération requise ; aucun remplacement automatique.");
  SecretBytes drawn(local_storage::Key::size);
  // RAND_bytes returns 1 on success only; any other result must not become a key.
  if (RAND_bytes(drawn.data(), static_cast<int>(drawn.size())) != 1)
    throw account::io_error(account::Failure::none, "the random source failed");
  write_item(item, drawn.bytes());
  // The key is used only if the keychain returns the same bytes; otherwise data would be written
  // under a key that is gone at the next start. The sizes are compared first because CRYPTO_memcmp
  // reads the given length from both sides.
  const SecretBytes back = read_item(item, present);
  if (!present || back.size() != drawn.size() || CRYPTO_memcmp(back.data(), drawn.data(), drawn.size()) != 0)
    throw account::io_error(account::Failure::keychain, "the profile key did not read back as written");
  return local_storage::Key(std::span<const std::uint8_t, 32>(drawn.data(), 32));
}

// Every folder 0700 and every file 0600 below the profile, links left alone.
// SQLite gives its journal and WAL files the database's own mode, so they
// follow once the database is 0600.
void restrict_permissions(const fs::path& folder) {
  std::error_code failure;
  // The iterator does not descend into linked folders by default, and symlink_status reports a
  // link as a link, so nothing outside the profile is changed. A folder gets its mode before its
  // contents are visited.
  for (fs::recursive_directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
    const fs::file_status status = it->symlink_status(failure);
    if (failure) break;
    if (fs::is_directory(status)) ::chmod(it->path().c_str(), 0700);
    else if (fs::is_regular_file(status)) ::chmod(it->path().c_str(), 0600);
  }
  if (failure) throw account::io_error(account::Failure::file, failure.message());
}

// Step 22: the known revocation goes with an online activation.
void clear_revocation(const std::string& identity, const fs::path& folder) {
  // The same name that mark_denied writes. The keychain mark goes first; if that fails, the marker
  // file stays and still blocks offline activation.
  const Entry marker = entry("denied:" + identity);
  try {
    platform::keychain::current().remove(marker.service(), marker.account());
  } catch (const platform::keychain::Failure& failure) {
    throw account::io_error(account::Failure::keychain, failure.what());
  }
  const fs::path file = folder / revoked_marker;
  struct stat status{};
  if (::lstat(file.c_str(), &status) != 0) {
    // No marker file is the normal case, so there is nothing left to remove.
    if (errno == ENOENT) return;
    throw account::io_error(account::Failure::file, std::string(std::strerror(errno)));
  }
  // Only a regular file is deleted; a link or folder under this name stops the activation.
  if (!S_ISREG(status.st_mode)) throw account::error("Marqueur d’accès local invalide. Données conservées.");
  if (::unlink(file.c_str()) != 0) throw account::io_error(account::Failure::file, std::string(std::strerror(errno)));
}

}  // namespace

// Names the profile folder and its key entry, so the parts and their order must stay stable or
// existing profiles would no longer be found. The zero bytes keep the parts apart: "ab" with "c"
// and "a" with "bc" would otherwise both join to "abc".
std::string profile_id(const Config& config, const std::string& subject, const std::string& organization) {
  std::string joined = config.api;
  for (const std::string* part : {&config.issuer, &subject, &organization}) {
    joined.push_back('\0');
    joined += *part;
  }
  return common::sha256_hex(joined);
}

// The caller holds the vault mutex, and epoch was read before its network steps. online states
// whether the service has just confirmed the account: only then may known revocation marks be
// passed over and cleared.
domain::User activate(shell::App& app, const Config& config, Vault& vault, std::uint64_t epoch, bool online) {
  auto* central = app.states().find<Cloud>();
  auto* state = app.states().find<shell::AppState>();
  if (central == nullptr || state == nullptr) throw account::io_error(account::Failure::shell, "no central or application state");

  if (!vault.organization) throw account::error("Choisissez une organisation");  // 1
  if (!vault.permit) throw account::error("Première activation en ligne requise");  // 2
  const std::string organization = *vault.organization;
  identity_protocol::Permit permit;
  try {  // 3
    // The signature is checked first, because the fields tested by permit_allows mean nothing
    // until then.
    permit = verify_permit(*vault.permit, config);
  } catch (const identity_protocol::offline::Refusal& refusal) {
    throw account::error(std::string(refusal.message()));
  }
  const std::string identity = vault_id(config, vault.subject);  // 4
  if (denied(identity) && !online) throw account::error("Cet appareil est révoqué. Aucun retour hors ligne autorisé.");
  const std::int64_t now = account::wall_now();  // 5
  if (!permit_allows(permit, config, vault, organization, now))
    throw account::error("Autorisation hors ligne expirée ou horloge incohérente. Données conservées.");

  const std::string id = profile_id(config, vault.subject, organization);  // 6
  const fs::path folder = central->profiles() / id;
  make_profile_folder(folder);
  std::error_code error_code;
  if (fs::exists(folder / revoked_marker, error_code) && !online)  // 7
    throw account::error("Accès révoqué connu sur cet appareil. Données protégées conservées.");

  // The context carries the key and identifier, and migrate runs before the database is opened, so
  // the connection does not hold a file that is being converted.
  auto context = std::make_shared<const local_storage::Context>(profile_key(id, folder), id);  // 8, 9
  local_storage::migrate(folder, context);
  sqlite::Connection connection = startup::open_database((folder / "corvantile.sqlite").string());  // 10
  // Runs after the opening so that a database file created there is covered too.
  restrict_permissions(folder);

  const auto account = vault.principal.is_object() ? vault.principal.find("id") : vault.principal.end();  // 11
  if (!vault.principal.is_object() || account == vault.principal.end() || !account->is_string())
    throw account::error("Identité centrale absente");
  const std::string account_id = account->get<std::string>();

  // A right holds only if both the principal and the permit grant it. Procedures and ns1 from the
  // one with procedures and references from the other leave procedures alone. If either side has
  // no rights to offer, rights keeps its initial values.
  identity_protocol::DocumentaryRights rights;  // 12
  const auto granted = principal_rights(vault.principal);
  if (granted && permit.library_rights) {
    rights.procedures = granted->procedures && permit.library_rights->procedures;
    rights.ns1 = granted->ns1 && permit.library_rights->ns1;
    rights.references = granted->references && permit.library_rights->references;
    rights.knowledge = granted->knowledge && permit.library_rights->knowledge;
  }
  const auto [first_name, last_name] = identity_names(vault.principal);  // 13
  const domain::Role role = central_role(vault.principal);
  const std::string role_text = role == domain::Role::admin ? "admin" : "technician";

  try {
    // The table's single row, id 1, is written by the first activation and left alone afterwards.
    // The query then compares all six values, so a different device alone is enough to refuse the
    // profile.
    connection.execute(  // 14
        "INSERT INTO cloud_profile_binding(id,environment,issuer,subject,account_id,organization_id,device_id) "
        "VALUES(1,?1,?2,?3,?4,?5,?6) ON CONFLICT(id) DO NOTHING",
        config.api, config.issuer, vault.subject, account_id, organization, vault.device);
    const bool bound = connection.query_int(
                           "SELECT environment=?1 AND issuer=?2 AND subject=?3 AND account_id=?4 AND "
                           "organization_id=?5 AND device_id=?6 FROM cloud_profile_binding WHERE id=1",
                           config.api, config.issuer, vault.subject, account_id, organization, vault.device) != 0;
    if (!bound) throw account::error("Ce profil appartient à une autre identité");
    // Stored only after the binding matched, so a foreign profile's user data is not changed.
    users::store_central_account(connection, account_id, first_name, last_name, role_text,  // 15
                                 database::rfc3339_utc_now());
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
  references::catalog::recover(connection, folder / "reference-objects");  // 16
  // Without the references right, restricted copies from an earlier session must not remain in the
  // folder.
  if (!rights.references) references::remote::restricted::clear_cache(connection, folder);  // 17

  vault.observed = std::max(vault.observed, now);  // 18
  save_vault(identity, vault);
  // restore starts from this entry, so it is written once the checks and the database work have
  // succeeded and the vault it names is saved.
  write_item(entry("active:" + config.keychain_namespace()), bytes_of(identity));  // 19

  domain::User user;
  user.id = account_id;
  user.first_name = first_name;
  user.last_name = last_name;
  user.username = account_id;
  user.role = role;
  user.library_rights = rights;
  const auto permissions = editor_permissions(vault.principal);
  // The callback does the switch to the new session as part of opening it. If open_session answers
  // false, the activation ends as cancelled, although the vault and the active entry are already
  // saved.
  const bool opened = account::open_session(  // 20, 26
      {folder, identity, permit.expires_at, vault.observed}, epoch, [&] {
        // First in the callback: if clearing fails, the exception leaves the permissions, the
        // document cache and the store as they were.
        if (online) clear_revocation(identity, folder);  // 22
        {
          std::unique_lock names(account::EDITOR_PERMISSIONS.mutex);  // 23
          account::EDITOR_PERMISSIONS.names = permissions;
        }
        documents::clear_cache();  // 24
        state->with_store("Service local indisponible.", [&](shell::Store& store) {  // 25
          // The store takes over the connection, so the local one must not be used after this.
          // Session time starts on the monotonic clock, which changes to the system time do not
          // move.
          store.connection = std::move(connection);
          store.session = shell::Session{user, store.clock().monotonic()};
        });
      });
  if (!opened) throw account::error("Connexion annulée");  // 21
  return user;  // 27
}

}  // namespace cloud
