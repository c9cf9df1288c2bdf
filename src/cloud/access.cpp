/*
 * Hands out the bearer token and device proof for requests to the central service and keeps the
 * signed-in vault current on the way. access_token runs the chain under the vault mutex: refresh
 * renews tokens that are due, principal fetches the session's principal, and a changed authority
 * is reconciled before the pair goes out. The vault is saved to the keychain around the requests,
 * so the order of saves matters as much as that of the requests. permit is a separate step for
 * callers that already hold the mutex, and publication_access_token adds the stricter conditions
 * for publishing.
 */
#include "cloud/access.hpp"

#include "account/rights.hpp"
#include "cloud/account.hpp"
#include "cloud/authority.hpp"
#include "cloud/business.hpp"
#include "account/guard.hpp"
#include "account/guard_state.hpp"
#include "cloud/native/login.hpp"
#include "cloud/vault.hpp"
#include "platform/keychain.hpp"
#include "shell/app.hpp"

#include "identity_protocol/offline.hpp"

#include "common/json.hpp"
#include "common/record.hpp"

#include <nlohmann/json.hpp>

namespace cloud {

namespace {

constexpr std::size_t token_answer_limit = 65536;
// The principal is kept inside the vault, so its answer is held to the vault's own JSON limit.
constexpr std::size_t principal_answer_limit = vault::max_json;
constexpr std::size_t permit_answer_limit = 65536;

// Reads the vault directly, so the caller must hold the vault mutex; code that no longer holds it
// works from the pair access_token returned.
std::vector<std::pair<std::string, std::string>> central_headers(const Vault& vault) {
  return {{"Authorization", "Bearer " + vault.tokens.access_token}, {"x-corvantile-device-proof", vault.device_proof}};
}

void mark_denied(const std::string& account) {
  try {
    // restore and activate look this mark up through denied, and clear_revocation deletes the
    // entry of the same name after an online activation. The three have to agree on the prefix.
    const Entry marker = entry("denied:" + account);
    constexpr std::string_view revoked = "revoked";
    platform::keychain::current().write(marker.service(), marker.account(),
                                        std::span(reinterpret_cast<const std::uint8_t*>(revoked.data()), revoked.size()));
  } catch (...) {
    // The revocation is recorded in the process all the same.
  }
}

}  // namespace

Cloud& central(shell::App& app) {
  auto* found = app.states().find<Cloud>();
  // no_central_state has to throw: the pointer is dereferenced right after it.
  if (found == nullptr) account::no_central_state();
  return *found;
}

account::Connection connection() {
  return {.access_token = access_token,
          .publication_access_token = publication_access_token,
          .service = [](shell::App& app) { return central(app).config().documentary_service(); },
          .signed_in_subject = [](shell::App& app) -> std::optional<std::string> {
            // The mutex is held while the subject is copied out, because access_token and the
            // account commands change the vault from other threads. An empty slot means nobody is
            // signed in.
            VaultSlot& slot = central(app).vault();
            const std::lock_guard lock(slot.mutex);
            if (!slot.vault) return std::nullopt;
            return slot.vault->subject;
          }};
}

namespace erase {
// With a constant false, the callers take their own refusal path: the permit is dropped and the
// data stays on the device.
bool if_revoked(const Config&, const Vault&) { return false; }
}  // namespace erase

void refresh(const std::string& account, const Config& config, Vault& vault) {
  // Renews from 30 seconds before expiry, so a token is not handed out just as it lapses. With
  // access_expires at 1000, a call at 969 returns here and a call at 970 goes on to renew.
  if (account::wall_now() < vault.access_expires - 30) return;
  if (vault.refresh_uncertain)
    throw account::error("Réauthentification requise après un renouvellement interrompu. Vos données sont conservées.");
  // Saved before the request leaves. If the process ends or the answer is lost, the next due
  // renewal finds the flag set and asks for a new sign-in instead of sending a refresh token that
  // may already be used up.
  vault.refresh_uncertain = true;
  save_vault(account, vault);
  const net::HttpClient client = config.http();
  net::HttpAnswer answer;
  try {
    answer = client.send({.method = "POST",
                          .url = config.issuer + "/protocol/openid-connect/token",
                          .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                          .body = native::form_encode({{"grant_type", "refresh_token"},
                                                       {"client_id", std::string(native::client_id)},
                                                       {"refresh_token", vault.tokens.refresh_token}}),
                          .answer_limit = token_answer_limit});
  } catch (const net::HttpFailure& failure) {
    // Nothing left the device, so the refresh token is still unused: the flag is taken back and
    // saved, and a later call may try again.
    if (!failure.sent()) {
      vault.refresh_uncertain = false;
      save_vault(account, vault);
      throw account::error(
          "Serveur d’identité injoignable : nouvel essai automatique. Vos données sont conservées.");
    }
    if (failure.stage().over || failure.stage().declared_over) throw account::io_error(account::Failure::http, failure.what());
    throw account::error("Renouvellement interrompu : reconnectez-vous en ligne.");
  }
  // Whatever it answered, the provider was reached and may have used the
  // refresh token: the flag stays set.
  if (answer.status < 200 || answer.status > 299) {
    if (!erase::if_revoked(config, vault)) {
      vault.permit.reset();
      save_vault(account, vault);
      account::lock();
    }
    throw account::error("La session centrale doit être réauthentifiée.");
  }
  // The new tokens stay in a local until they are decoded, verified and matched to the subject. A
  // failure on the way leaves the old tokens in the vault and the flag set.
  Tokens tokens;
  try {
    tokens = common::decode_strict<Tokens>(answer.body, token_answer_limit);
  } catch (const std::exception& failure) {
    throw account::io_error(account::Failure::json, failure.what());
  }
  Oidc oidc = config.verifier();
  Claims claims;
  try {
    claims = oidc.verify(tokens.access_token);
  } catch (const OidcRefusal& refusal) {
    throw account::error(std::string(refusal.message()));
  }
  // Tokens for another subject must not enter this vault: its keychain account name and the
  // profile folder are both derived from the subject.
  if (claims.sub != vault.subject) throw account::error("Identité de renouvellement incohérente");
  // Expiry comes from the verified claims. Tokens, expiry and the cleared flag go to the keychain
  // in one save, so a stored vault does not pair new tokens with the old flag.
  vault.access_expires = static_cast<std::int64_t>(claims.exp);
  vault.tokens = std::move(tokens);
  vault.refresh_uncertain = false;
  save_vault(account, vault);
}

std::optional<nlohmann::json> principal(const Config& config, Vault& vault) {
  const std::string account = vault_id(config, vault.subject);
  // Only the stored copy is a checkpoint; the vault in memory keeps its permit, which is what the
  // later saves put back.
  save_vault(account, authority_checkpoint(vault));
  const net::HttpClient client = config.http();
  net::HttpAnswer answer;
  try {
    answer = client.send({.method = "GET",
                          .url = config.api + "/v1/session",
                          .headers = central_headers(vault),
                          .body = {},
                          .answer_limit = principal_answer_limit});
  } catch (const net::HttpFailure& failure) {
    // These two stages count as an invalid answer and raise an error. Other transport failures
    // restore the stored vault and return none, which restore and check treat as being offline.
    if (failure.stage().over || failure.stage().declared_over) throw account::error("Réponse centrale invalide");
    save_vault(account, vault);
    return std::nullopt;
  }
  // A refusal differs from an unreachable service: it drops the permit, marks the account in the
  // keychain and throws, so callers cannot fall back to offline use.
  if (answer.status == 401 || answer.status == 403) {
    if (!erase::if_revoked(config, vault)) {
      vault.permit.reset();
      mark_denied(account);
      revoke_known();
    }
    throw account::error("Accès révoqué ou session refusée par la plateforme.");
  }
  if (answer.status < 200 || answer.status > 299) {
    save_vault(account, vault);
    return std::nullopt;
  }
  nlohmann::json value;
  try {
    value = common::parse_json(answer.body);
  } catch (const common::ReadError&) {
    throw account::error("Réponse centrale invalide");
  }
  // An unchanged authority keeps the permit: the keychain holds it again at once.
  Vault answered = vault;
  answered.principal = value;
  // With a changed authority the checkpoint stays in the keychain, and the caller has to save the
  // vault once it has dealt with the change. The new principal is only returned; storing it in the
  // vault in memory is also the caller's task.
  if (!authority_changed(answered, config)) save_vault(account, answered);
  return value;
}

void permit(const std::string& organization, const Config& config, Vault& vault) {
  const net::HttpClient client = config.http();
  std::string body = "{\"documentaryRights\":true,\"organizationId\":";
  // The identifier is quoted and escaped by the helper, so quotes or backslashes in it cannot
  // break the JSON.
  common::append_quoted(body, organization);
  body += "}";
  auto headers = central_headers(vault);
  headers.emplace_back("Content-Type", "application/json");
  net::HttpAnswer answer;
  try {
    answer = client.send({.method = "POST",
                          .url = config.api + "/v1/offline-permit",
                          .headers = std::move(headers),
                          .body = std::move(body),
                          .answer_limit = permit_answer_limit});
  } catch (const net::HttpFailure& failure) {
    if (failure.stage().over || failure.stage().declared_over) throw account::io_error(account::Failure::http, failure.what());
    throw account::error("Autorisation hors ligne indisponible");
  }
  if (answer.status == 401 || answer.status == 403) {
    // The vault is not touched here; check asks guard again after a failed permit for this reason.
    revoke_known();
    throw account::error("Autorisation refusée");
  }
  if (answer.status < 200 || answer.status > 299) throw account::error("Autorisation hors ligne indisponible");
  identity_protocol::SignedPermit signed_permit;
  try {
    signed_permit = common::decode_strict<identity_protocol::SignedPermit>(answer.body, permit_answer_limit);
  } catch (const std::exception& failure) {
    throw account::io_error(account::Failure::json, failure.what());
  }
  identity_protocol::Permit verified;
  try {
    verified = verify_permit(signed_permit, config);
  } catch (const identity_protocol::offline::Refusal& refusal) {
    throw account::error(std::string(refusal.message()));
  }
  // A valid signature is not enough: the permit must also fit this configuration, vault and
  // organisation at the present time. The vault is assigned only after that, so a failed call
  // leaves its previous permit and organisation in place.
  if (!permit_allows(verified, config, vault, organization, account::wall_now()))
    throw account::error("Autorisation hors ligne non liée à ce profil");
  vault.permit = std::move(signed_permit);
  vault.organization = organization;
}

std::pair<std::string, std::string> access_token(shell::App& app) {
  account::guard();
  Cloud& cloud = central(app);
  const Config& config = cloud.config();
  std::lock_guard lock(cloud.vault().mutex);
  if (!cloud.vault().vault) throw account::error("Session centrale requise");
  Vault& vault = *cloud.vault().vault;
  const std::string account = vault_id(config, vault.subject);
  refresh(account, config, vault);
  auto answered = principal(config, vault);
  if (!answered) throw account::error("Serveur indisponible : copies locales accessibles selon votre autorisation hors ligne");
  vault.principal = std::move(*answered);
  refresh_profile_identity(app, vault.principal);
  // Compared after the new principal is in the vault. Permissions are published before the
  // reconciliation, so the rest of the program sees the new set while it runs.
  if (authority_changed(vault, config)) {
    publish_permissions(vault.principal);
    try {
      business::reconcile_authority(app, config, vault);
    } catch (const domain::AppError&) {
      // Project access is suspended before the error goes on. The save below is skipped, so the
      // keychain still holds the checkpoint without the permit.
      business::suspend_project_access(app);
      throw;
    }
    save_vault(account, vault);
  }
  publish_permissions(vault.principal);
  return {vault.tokens.access_token, vault.device_proof};
}

std::pair<std::string, std::string> publication_access_token(shell::App& app) {
  auto pair = access_token(app);
  account::require_editor_permission("references.publish");
  Oidc oidc = central(app).config().verifier();
  Claims claims;
  try {
    claims = oidc.verify(pair.first);
  } catch (const OidcRefusal& refusal) {
    throw account::error(std::string(refusal.message()));
  }
  if (claims.recent_mfa(static_cast<std::uint64_t>(account::wall_now()))) return pair;
  std::optional<std::string> organization;
  {
    // Only the organisation is copied under the lock. The block ends before the sign-in because
    // select_organization and access_token take the same mutex themselves.
    std::lock_guard lock(central(app).vault().mutex);
    if (central(app).vault().vault) organization = central(app).vault().vault->organization;
  }
  if (!organization) throw account::error("Organisation active requise");
  native::login_for_publication(app, claims.sub);
  select_organization(app, *organization);
  // The first pair predates the sign-in, so it is fetched again, and the permission is checked
  // again because the principal may have changed meanwhile.
  pair = access_token(app);
  account::require_editor_permission("references.publish");
  return pair;
}

}  // namespace cloud
