// The interactive sign-in: the authorisation-code flow with PKCE (S256) in
// a sign-in window, the code received on the loopback listener, the tokens
// checked, this device registered with the central service, the vault
// written and installed as the signed-in vault. No profile is activated.
//
//   nlohmann::json view = cloud::native::login(app);  // on the blocking pool; throws AppError
//
// With an expected subject (publication), the provider is asked for a fresh
// login with a recent multi-factor authentication and any other account is
// refused.
#pragma once

#include "cloud/cloud.hpp"
#include "cloud/oidc.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {
class App;
}

namespace cloud {
struct Vault;
}

namespace cloud::native {

inline constexpr std::string_view client_id = "corvantile-desktop";

/// The whole sign-in; the account view of the new vault, not offline.
nlohmann::json login_for_publication(shell::App& app, const std::optional<std::string>& expected_subject);
nlohmann::json login(shell::App& app);

/// 32 secure random bytes in unpadded URL-safe base64: 43 characters.
std::string random();

/// The e-mail of the last activated profile's ID token, unchecked; none on
/// any failure.
std::optional<std::string> remembered_email(const Config& config);

/// The installation proof of this configuration, made on first use.
std::string installation_proof(const Config& config);

/// The authorisation address: the ten pairs (eleven with a login hint); for
/// a publication the prompt pair becomes prompt=login, max_age=0, acr_values=2 at the end.
std::string authorization_address(const std::string& issuer, const std::string& redirect, const std::string& state,
                                  const std::string& nonce, const std::string& challenge,
                                  const std::optional<std::string>& login_hint, bool publication);

/// application/x-www-form-urlencoded pairs in order (a space becomes "+").
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

void validate_publication_identity(const Claims& claims, const std::string& expected_subject, std::uint64_t now);
void validate_registered_identity(const nlohmann::json& principal, const std::string& device,
                                  const std::optional<Vault>& stored);

}  // namespace cloud::native

namespace cloud::device_label {

/// "Corvantile Studio · Linux · " + the host name ("Linux" alone without one), bounded.
std::string device_label();
/// The label for a computer name, as device_label builds it.
std::string label_for(std::string_view computer_name);
/// Without control characters (below U+0020, U+007F to U+009F).
std::string bounded(std::string_view text);

}  // namespace cloud::device_label
