// Profile activation: opens the local data of a signed-in central account.
// With a vault that has chosen an organisation and holds an offline permit,
// it checks the permit and the known revocations, finds or creates the
// profile folder (0700) and its 32-byte profile key in the keychain, brings
// the folder into sealed storage, opens its keyed database, binds the
// database to the identity for good, records the account as the local user,
// installs database and session as the application's store and opens the
// write guard, all in that order; the first failure ends it.
//
//   const std::uint64_t epoch = account::EPOCH.load();  // before the slow steps
//   ... (network)
//   domain::User user = cloud::activate(app, config, vault, epoch, true);
//
// The profile id is the SHA-256 hex of api, 0, issuer, 0, subject, 0,
// organisation: one folder per account, organisation and central service.
#pragma once

#include "cloud/vault.hpp"
#include "domain/user.hpp"

#include <cstdint>
#include <string>

namespace shell {
class App;
}

namespace cloud {

std::string profile_id(const Config& config, const std::string& subject, const std::string& organization);

/// Throws AppError; on success the user is signed in and writes are open
/// until the permit's expiresAt. `vault.observed` is updated and saved.
domain::User activate(shell::App& app, const Config& config, Vault& vault, std::uint64_t epoch, bool online);

}  // namespace cloud
