/*
 * Carries out the central account commands on the shared vault: reopening the last profile,
 * choosing an organisation, checking the session, listing or revoking sessions, and changing the
 * photo. restore fills the vault slot from the keychain, and the other commands need it filled.
 * restore, select_organization and check hold the vault mutex and call refresh, principal and
 * permit in that order, since each step relies on the one before. sessions and save_photo go
 * through access_token, which takes the mutex itself, so they lock only briefly afterwards to copy
 * values out.
 */
#include "cloud/account.hpp"

#include "cloud/access.hpp"
#include "cloud/activation.hpp"
#include "cloud/authority.hpp"
#include "cloud/business.hpp"
#include "account/guard.hpp"
#include "account/guard_state.hpp"
#include "cloud/vault.hpp"
#include "platform/keychain.hpp"
#include "platform/opener.hpp"
#include "shell/app.hpp"

#include "identity_protocol/offline.hpp"

#include "common/json.hpp"
#include "common/record.hpp"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace cloud {

namespace {

constexpr std::size_t list_answer_limit = 8u << 20;

// Gives the sign-in semaphore back on every way out of restore, exceptions included. It does not
// acquire, so it may be created only after try_acquire has succeeded, and a copy would release
// twice.
struct Permit {
  std::binary_semaphore& semaphore;
  ~Permit() { semaphore.release(); }
};

nlohmann::json user_json(const domain::User& user) {
  try {
    return common::to_value(user);
  } catch (const std::exception& failure) {
    throw account::io_error(account::Failure::json, failure.what());
  }
}

nlohmann::json user_json(const std::optional<domain::User>& user) {
  return user ? user_json(*user) : nlohmann::json(nullptr);
}

// A missing or malformed list counts as not listed, so restore then asks for a new choice instead
// of failing on the JSON type.
bool lists_organization(const nlohmann::json& principal, const std::string& organization) {
  if (!principal.is_object()) return false;
  const auto list = principal.find("organizations");
  if (list == principal.end() || !list->is_array()) return false;
  return std::any_of(list->begin(), list->end(), [&](const nlohmann::json& item) {
    if (!item.is_object()) return false;
    const auto id = item.find("id");
    return id != item.end() && id->is_string() && id->get<std::string>() == organization;
  });
}

// The order is that of access_token: first the token, second the device proof.
std::vector<std::pair<std::string, std::string>> bearer(const std::pair<std::string, std::string>& pair) {
  return {{"Authorization", "Bearer " + pair.first}, {"x-corvantile-device-proof", pair.second}};
}

// Percent-encodes the text so that it stays one segment: "a/b" becomes "a%2Fb" and the colon in a
// session identifier becomes "%3A". The buffer belongs to libcurl and is given back with
// curl_free.
std::string path_segment(const std::string& text) {
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (escaped == nullptr) throw account::io_error(account::Failure::url, "cannot escape a path segment");
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

}  // namespace

nlohmann::json restore(shell::App& app) {
  Cloud& cloud = central(app);
  const Config& config = cloud.config();
  // Does not wait: a second sign-in attempt during a running one is refused at once.
  if (!cloud.sign_in().try_acquire()) throw account::error("Connexion déjà en cours");
  const Permit held{cloud.sign_in()};
  const std::string space = config.keychain_namespace();
  std::optional<std::string> account;
  try {
    // activate writes this entry at the end of its checks. A keychain that cannot be read is
    // treated like a missing entry, and both lead to the request for an online sign-in.
    const Entry active = entry("active:" + space);
    const auto stored = platform::keychain::current().read(active.service(), active.account());
    if (stored) account = std::string(stored->text());
  } catch (...) {
  }
  if (!account)
    throw account::error("Une première connexion en ligne est requise pour initialiser l’accès sécurisé sur cet appareil");
  // The stored name must have the full length and start with this configuration's namespace, so a
  // profile from another configuration is not opened.
  if (account->size() != 129 || !account->starts_with(space + ":")) throw account::error("Profil actif invalide");
  // Checked before any request. The mark is removed only by an online activation, which restore
  // does not reach while the mark is there.
  if (denied(*account)) {
    std::optional<Vault> marked;
    try {
      marked = read_vault(*account);
    } catch (const domain::AppError&) {
    }
    if (marked && erase::if_revoked(config, *marked))
      throw account::error("Cet appareil a été révoqué par l’administrateur : ses données ont été effacées.");
    revoke_known();
    throw account::error("Appareil révoqué. Les données restent conservées.");
  }
  // Read before the wait for the mutex and the network. activate hands it to open_session, whose
  // refusal ends as a cancelled sign-in; a later reading could miss a change made during the wait.
  const std::uint64_t epoch = account::EPOCH.load();
  std::lock_guard lock(cloud.vault().mutex);
  auto found = read_vault(*account);
  if (!found) throw account::error("Coffre du profil indisponible");
  // Works on a local copy: the shared slot is filled only at the end, so an error in between
  // leaves it as it was.
  Vault vault = std::move(*found);
  {
    const auto bytes = vault_bytes(vault);
    vault::Native native;
    vault::write_single(native, *account, bytes.text());
  }
  bool offline = false;
  try {
    refresh(*account, config, vault);
  } catch (const domain::AppError&) {
    // A failed renewal does not end the command; the stored permit may still allow offline use. If
    // refresh dropped the permit, the branch below answers loginRequired.
    offline = true;
  }
  if (!offline) {
    // Deliberately outside a try block: a refusal by the service throws and ends restore, and only
    // an empty answer means offline.
    auto answered = principal(config, vault);
    if (answered) {
      vault.principal = std::move(*answered);
    } else {
      offline = true;
    }
  }
  nlohmann::json out;
  if (offline) {
    if (!vault.permit) {
      out = view(vault, config, true);
      out["loginRequired"] = true;
      return out;  // the vault is discarded
    }
    // With online false, activate refuses a denied account or a folder with the revocation marker,
    // and it clears neither.
    const domain::User user = activate(app, config, vault, epoch, false);
    out = view(vault, config, true);
    out["user"] = user_json(user);
  } else if (vault.organization && lists_organization(vault.principal, *vault.organization)) {
    // The new permit has to be in the vault before activate, which verifies vault.permit and
    // builds the session's rights and expiry from it.
    permit(*vault.organization, config, vault);
    const domain::User user = activate(app, config, vault, epoch, true);
    out = view(vault, config, false);
    out["user"] = user_json(user);
  } else {
    // No organisation is stored, or the account no longer belongs to it. The signed-in vault is
    // still kept, without a user in the answer, so that select_organization can be called next.
    vault.organization.reset();
    vault.permit.reset();
    save_vault(*account, vault);
    out = view(vault, config, false);
  }
  cloud.vault().vault = std::move(vault);
  return out;
}

nlohmann::json select_organization(shell::App& app, const std::string& organization) {
  Cloud& cloud = central(app);
  const Config& config = cloud.config();
  const std::uint64_t epoch = account::EPOCH.load();
  std::lock_guard lock(cloud.vault().mutex);
  if (!cloud.vault().vault) throw account::error("Connexion requise");
  // A reference into the slot, unlike in restore: the renewed tokens, principal and permit take
  // effect on the shared vault directly. No offline way exists here, because a new permit needs
  // the service.
  Vault& vault = *cloud.vault().vault;
  const std::string account = vault_id(config, vault.subject);
  refresh(account, config, vault);
  auto answered = principal(config, vault);
  if (!answered) throw account::error("Connexion centrale requise");
  vault.principal = std::move(*answered);
  permit(organization, config, vault);
  const domain::User user = activate(app, config, vault, epoch, true);
  nlohmann::json out = view(vault, config, false);
  out["user"] = user_json(user);
  return out;
}

nlohmann::json check(shell::App& app) {
  account::guard();
  Cloud& cloud = central(app);
  const Config& config = cloud.config();
  std::lock_guard lock(cloud.vault().mutex);
  if (!cloud.vault().vault) throw account::error("Session centrale requise");
  Vault& vault = *cloud.vault().vault;
  const std::string account = vault_id(config, vault.subject);
  bool offline = false;
  try {
    refresh(account, config, vault);
  } catch (const domain::AppError&) {
    offline = true;
  }
  if (!offline) {
    auto answered = principal(config, vault);
    if (answered) {
      vault.principal = std::move(*answered);
      refresh_profile_identity(app, vault.principal);
    } else {
      offline = true;
    }
  }
  // Also compared when offline, against the principal already in the vault.
  if (authority_changed(vault, config)) {
    publish_permissions(vault.principal);
    try {
      business::reconcile_authority(app, config, vault);
      publish_permissions(vault.principal);
    } catch (const domain::AppError&) {
      // The session stays open without project access, and the answer tells the caller that access
      // must be refreshed. guard comes before the save, so a session locked in the meantime writes
      // nothing; the stored copy is the checkpoint, without the permit.
      business::suspend_project_access(app);
      account::guard();
      save_vault(account, authority_checkpoint(vault));
      nlohmann::json out = view(vault, config, offline);
      out["accessRefreshRequired"] = true;
      if (!offline) out["user"] = user_json(refresh_profile_identity(app, vault.principal));
      return out;
    }
  }
  auto current = verified_permit(vault, config);
  const std::int64_t now = account::wall_now();
  // Renews once less than a full day of 86400 seconds remains. With now at 1000000, an expiry of
  // 1086399 is renewed and one of 1086400 waits for a later check.
  if (!offline && current && current->expires_at - now <= 86399) {
    if (!vault.organization) throw account::error("Organisation absente");
    try {
      permit(*vault.organization, config, vault);
      // Verified again so that access_until below gets the new expiry and not the old one.
      current = verified_permit(vault, config);
    } catch (const domain::AppError&) {
      // A failed renewal is tolerated while the old permit remains, but permit calls revoke_known
      // on a 401 or 403. guard therefore decides first whether the session may go on as offline.
      account::guard();
      offline = true;
    }
  }
  if (!vault.permit) throw account::error("Réauthentification centrale requise");
  account::guard();
  // The highest time seen is kept: if 1000 was observed and the clock now says 900, it stays 1000.
  vault.observed = std::max(vault.observed, account::wall_now());
  save_vault(account, vault);
  if (current) {
    // The test and the new limit share one write, so a lock or a change of account cannot slip in
    // between and have its access extended.
    account::GUARD.write([&](account::Guard& g) {
      if (g.revocation_known || !g.profile || !g.identity || *g.identity != account) throw account::error("Session verrouillée");
      g.access_until = current->expires_at;
    });
  }
  nlohmann::json out = view(vault, config, offline);
  if (!offline) out["user"] = user_json(refresh_profile_identity(app, vault.principal));
  return out;
}

nlohmann::json sessions(shell::App& app, const std::optional<std::string>& revoke) {
  const auto pair = access_token(app);
  Cloud& cloud = central(app);
  const Config& config = cloud.config();
  Oidc oidc = config.verifier();
  Claims claims;
  // Decodes the token just received to learn its sid, which the session identifier needs.
  try {
    claims = oidc.verify(pair.first);
  } catch (const OidcRefusal& refusal) {
    throw account::error(std::string(refusal.message()));
  }
  std::string device;
  {
    std::lock_guard lock(cloud.vault().mutex);
    if (!cloud.vault().vault) throw account::error("Session requise");
    device = cloud.vault().vault->device;
  }
  // Device and sid joined by a colon: device "d1" with sid "s9" gives "d1:s9". A revocation
  // request is compared with the same form.
  const std::string current = device + ":" + claims.sid;
  const net::HttpClient client = config.http();
  // Revocation comes before the lists, so the answer shows the state after it. The current session
  // is refused here, before anything is sent.
  if (revoke) {
    if (*revoke == current) throw account::error("Utilisez Verrouiller pour fermer la session actuelle.");
    net::HttpAnswer answer;
    try {
      answer = client.send({.method = "POST",
                            .url = config.api + "/v1/sessions/" + path_segment(*revoke) + "/revoke",
                            .headers = bearer(pair),
                            .body = {},
                            .answer_limit = list_answer_limit});
    } catch (const net::HttpFailure& failure) {
      throw account::io_error(account::Failure::http, failure.what());
    }
    if (answer.status < 200 || answer.status > 299)
      throw account::error("La plateforme n’a pas autorisé la déconnexion. Actualisez la liste puis réessayez.");
  }
  nlohmann::json out = nlohmann::json::object();
  out["current"] = current;
  // The name serves as both path and key of the answer. If either request fails, the whole command
  // fails and no partial list is returned.
  for (const char* name : {"sessions", "devices"}) {
    net::HttpAnswer answer;
    try {
      answer = client.send({.method = "GET",
                            .url = config.api + "/v1/" + name,
                            .headers = bearer(pair),
                            .body = {},
                            .answer_limit = list_answer_limit});
    } catch (const net::HttpFailure& failure) {
      throw account::io_error(account::Failure::http, failure.what());
    }
    if (answer.status < 200 || answer.status > 299)
      throw account::error("Impossible de consulter les sessions. Reconnectez-vous au compte central.");
    try {
      out[name] = common::parse_json(answer.body);
    } catch (const common::ReadError& failure) {
      throw account::io_error(account::Failure::json, failure.what());
    }
  }
  return out;
}

void password_settings(shell::App& app) {
  Cloud& cloud = central(app);
  {
    std::lock_guard lock(cloud.vault().mutex);
    if (!cloud.vault().vault) throw account::error("Connectez-vous à votre compte central");
  }
  // Trailing slashes are removed so that the appended path does not begin with a double slash.
  std::string issuer = cloud.config().issuer;
  while (!issuer.empty() && issuer.back() == '/') issuer.pop_back();
  try {
    platform::opener::open(issuer + "/account/#/security/signingin");
  } catch (const platform::opener::Failure&) {
    throw account::error("Impossible d’ouvrir la sécurité du compte");
  }
}

void save_photo(shell::App& app, const std::string& account_id, const std::string& photo) {
  // Checked before access_token, so an oversized photo costs no request. The limit counts bytes:
  // 350000 pass and 350001 do not.
  if (photo.size() > max_photo) throw account::error("Photo trop volumineuse");
  const auto pair = access_token(app);
  Cloud& cloud = central(app);
  std::string own;
  {
    // Taken from the principal that access_token has just renewed. Any missing or oddly typed
    // identifier leaves own empty.
    std::lock_guard lock(cloud.vault().mutex);
    if (cloud.vault().vault && cloud.vault().vault->principal.is_object()) {
      const auto id = cloud.vault().vault->principal.find("id");
      if (id != cloud.vault().vault->principal.end() && id->is_string()) own = id->get<std::string>();
    }
  }
  // The test for empty is needed on its own, since an empty account_id would otherwise match an
  // empty own.
  if (own.empty() || account_id != own) throw domain::AppError::forbidden("Seule la photo du compte connecté peut être changée.");
  std::string body = "{\"accountId\":";
  common::append_quoted(body, own);
  body += ",\"photo\":";
  common::append_quoted(body, photo);
  body += "}";
  auto headers = bearer(pair);
  headers.emplace_back("Content-Type", "application/json");
  net::HttpAnswer answer;
  try {
    answer = cloud.config().http().send({.method = "POST",
                                         .url = cloud.config().api + "/v1/account/photo",
                                         .headers = std::move(headers),
                                         .body = std::move(body),
                                         .answer_limit = 65536});
  } catch (const net::HttpFailure& failure) {
    throw account::io_error(account::Failure::http, failure.what());
  }
  if (answer.status < 200 || answer.status > 299)
    throw account::error("Photo non transmise au serveur. Vérifiez votre connexion et réessayez.");
}

}  // namespace cloud
