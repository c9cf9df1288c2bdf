// Access to the central service on behalf of the signed-in account: the
// bearer token and device proof (access_token), renewed with the identity
// provider when due (refresh), the session principal (principal) and a new
// offline permit (permit). Every operation here blocks on the network: run
// it on the blocking pool.
//
//   auto [token, proof] = cloud::access_token(app);  // AppError on refusal
//
// access_token holds the vault's mutex for its whole call, across the
// requests and the keychain writes: concurrent callers are served one after
// the other, and one that waited behind a renewal finds the token current.
//
// The vault in the keychain keeps its offline permit outside the risky step:
// principal stores the copy without the permit only while its request is in
// flight, and writes the vault back, permit and new principal, as soon as the
// answer shows an unchanged authority. Only a refusal of the grant (400
// invalid_grant, 401) drops the permit on a renewal; a server error leaves the
// state as it was.
#pragma once

#include "account/central.hpp"
#include "cloud/cloud.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <utility>

namespace shell {
class App;
}

namespace cloud {

struct Vault;

/// (access token, device proof) of the signed-in account.
std::pair<std::string, std::string> access_token(shell::App& app);

/// The renewal step; the caller holds the vault mutex. `account` is the
/// vault's keychain account name.
void refresh(const std::string& account, const Config& config, Vault& vault);

/// The session's principal; none when the central service gave no usable answer.
std::optional<nlohmann::json> principal(const Config& config, Vault& vault);

/// A new offline permit for `organization`, checked and bound to the vault
/// (permit and organisation set; the vault is not saved).
void permit(const std::string& organization, const Config& config, Vault& vault);

/// The variant for publishing: the permission references.publish and a
/// multi-factor authentication of at most five minutes, after a publication
/// sign-in when the token in hand shows none.
std::pair<std::string, std::string> publication_access_token(shell::App& app);

/// The central account's state of `app`; an I/O error of the shell without one.
Cloud& central(shell::App& app);

/// The connection the areas reach through account/central.hpp, which
/// cloud::init provides.
account::Connection connection();

namespace erase {
/// Whether the device is revoked: never, on this platform; nothing is sent.
bool if_revoked(const Config& config, const Vault& vault);
}  // namespace erase

}  // namespace cloud
