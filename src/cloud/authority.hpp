// Revocation, authority and the central permissions of a signed-in profile.
//
// cloud::revoke_known records that the central service refused this device:
// GUARD refuses from then on, and two markers (access-revoked.lock in the
// profile folder, the keychain item "denied:" + vault id) make every offline
// restoration refuse after a restart. When a marker cannot be written, the
// offline permit is also taken out of the stored vault, so that the next
// start finds no permit to open the profile with.
//
// The principal is the central service's JSON description of the user;
// central_role maps TECHNICIAN to technician and PLATFORM_ADMIN to admin;
// publish_permissions fills account::EDITOR_PERMISSIONS (account/rights.hpp)
// with the permission names of a PLATFORM_ADMIN.
#pragma once

#include "cloud/vault.hpp"
#include "domain/user.hpp"

#include "identity_protocol/offline.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shell {
class App;
}

namespace cloud {

/// Never fails; see above.
void revoke_known();

/// True when the keychain holds the revocation marker "denied:" + vault id,
/// whatever its content; Storage through io_error when the keychain fails.
bool denied(const std::string& vault_id);

/// The whole check of offline::verify against the configuration's permit
/// key (throws offline::Refusal). The last permit verified is kept with the
/// key text it was verified under: the same permit under the same key is not
/// verified again, a changed permit or key is.
identity_protocol::Permit verify_permit(const identity_protocol::SignedPermit& permit, const Config& config);
/// The vault's permit through verify_permit; none without one or when refused.
std::optional<identity_protocol::Permit> verified_permit(const Vault& vault, const Config& config);

/// Whether the vault's principal carries another authority than its
/// (verified) offline permit.
bool authority_changed(const Vault& vault, const Config& config);
/// A copy of the vault without its offline permit.
Vault authority_checkpoint(const Vault& vault);

/// The signed-in user with the principal's names and documentary rights;
/// none when nobody is signed in.
std::optional<domain::User> refresh_profile_identity(shell::App& app, const nlohmann::json& principal);

/// technician or admin; Session "Rôle central non reconnu. Accès refusé." otherwise.
domain::Role central_role(const nlohmann::json& principal);
/// The trimmed firstName and lastName, empty when absent or not text.
std::pair<std::string, std::string> identity_names(const nlohmann::json& principal);
/// The principal's documentary rights, none when absent or unreadable.
std::optional<identity_protocol::DocumentaryRights> principal_rights(const nlohmann::json& principal);
/// The permit's session rule for this configuration, vault, organisation and time.
bool permit_allows(const identity_protocol::Permit& permit, const Config& config, const Vault& vault,
                   const std::string& organization, std::int64_t now);
/// The text permissions of a PLATFORM_ADMIN, in order; empty for any other role.
std::vector<std::string> editor_permissions(const nlohmann::json& principal);
/// account::EDITOR_PERMISSIONS set to the editor permissions of `principal`.
void publish_permissions(const nlohmann::json& principal);

/// The account view: deviceId, expiresAt, expiresSoon, offline,
/// organization, principal, reauthenticationRequired.
nlohmann::json view(const Vault& vault, const Config& config, bool offline);

/// Command cloud_known_account: null, or {"displayName": ...} of the last
/// activated profile of this service and issuer when no revocation is known.
nlohmann::json known_account(shell::App& app);

}  // namespace cloud
