/*
 * Turns what the central service says about an account into what this device allows. A refusal
 * goes through revoke_known, which closes the guard, records the markers and raises the epoch that
 * pending work is compared with; denied and known_account read the keychain marker back later. The
 * other functions start from a vault: its permit passes through verify_permit, and its principal,
 * JSON that may lack members, is read through small readers that give none instead of throwing.
 * The role, names, rights, permissions and account view are all derived from those two sources.
 */
#include "cloud/authority.hpp"

#include "account/rights.hpp"
#include "account/guard_state.hpp"
#include "documents/cache.hpp"
#include "domain/log.hpp"
#include "platform/keychain.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/users.hpp"

#include "common/verifying_key.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <mutex>

namespace cloud {
namespace {

// Content of both the marker file and the keychain item. denied only looks at whether the item
// exists, so the bytes decide nothing there.
constexpr std::string_view revoked = "revoked";

// A principal that is not an object, a missing member and a member of another type all give none.
// Callers compare the result directly with text, and none equals no text, so a missing role or id
// counts as a mismatch.
std::optional<std::string> text_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// An integer within the signed 64-bit range, in integer form (2.0 is not).
std::optional<std::int64_t> revision_of(const nlohmann::json& principal) {
  if (!principal.is_object()) return std::nullopt;
  const auto found = principal.find("revision");
  if (found == principal.end()) return std::nullopt;
  if (found->is_number_integer()) return found->get<std::int64_t>();
  if (found->is_number_unsigned() && found->get<std::uint64_t>() <=
                                         static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(found->get<std::uint64_t>());
  return std::nullopt;
}

// Inner blanks stay: "  Anna B " gives start 2 and end 8, hence "Anna B". For text made only of
// blanks the second loop stops at start, and the result is empty.
std::string trimmed(std::string text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  std::size_t end = text.size();
  while (end > start && blank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

// Writes "revoked" durably into the profile's marker file; false on any failure.
bool write_marker_file(const std::filesystem::path& profile) {
  const auto path = profile / "access-revoked.lock";
  // An existing marker is overwritten. O_NOFOLLOW makes the open fail if the last path component
  // is a symbolic link, so the write cannot land in another file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // A short write counts as a failure, and fsync must succeed before the marker is reported as
  // recorded, since it has to outlive a restart.
  const bool written = ::write(fd, revoked.data(), revoked.size()) == static_cast<ssize_t>(revoked.size()) &&
                       ::fsync(fd) == 0;
  // close stands on the left of && so that the descriptor is released even when the write failed.
  return ::close(fd) == 0 && written;
}

// Every exception becomes false, because revoke_known must go on to its fallback instead of
// leaving halfway.
bool write_marker_item(const std::string& identity) {
  try {
    const Entry marker = entry("denied:" + identity);
    platform::keychain::current().write(
        marker.service(), marker.account(),
        std::span(reinterpret_cast<const std::uint8_t*>(revoked.data()), revoked.size()));
    return true;
  } catch (...) {
    return false;
  }
}

// The fallback when a marker could not be written: the stored vault loses
// its offline permit, so no offline restoration can open the profile.
bool strip_stored_permit(const std::string& identity) {
  try {
    auto stored = read_vault(identity);
    // No stored vault, or one without a permit, is already the wanted state and counts as success;
    // false means that the read or the save failed.
    if (!stored) return true;
    if (!stored->permit) return true;
    stored->permit.reset();
    save_vault(identity, *stored);
    return true;
  } catch (...) {
    return false;
  }
}

// The last permit that verified, with the key text it verified under.
struct VerifiedPermit {
  std::mutex mutex;
  // Empty until a first permit has verified; the permit below has a meaning only once this is set.
  std::optional<std::pair<identity_protocol::SignedPermit, std::string>> signed_under;
  identity_protocol::Permit permit;
};
VerifiedPermit LAST_VERIFIED;

}  // namespace

identity_protocol::Permit verify_permit(const identity_protocol::SignedPermit& permit, const Config& config) {
  {
    // This lock ends before the verification, so a slow check does not hold up other callers. Two
    // threads may then verify the same permit, and the later one replaces the entry.
    std::lock_guard lock(LAST_VERIFIED.mutex);
    if (LAST_VERIFIED.signed_under && LAST_VERIFIED.signed_under->first == permit &&
        LAST_VERIFIED.signed_under->second == config.permit_key)
      return LAST_VERIFIED.permit;
  }
  // A refusal leaves by exception before the entry is touched: the last good permit stays
  // remembered, and the refused one is checked again at the next call.
  identity_protocol::Permit verified = identity_protocol::offline::verify(permit, config.permit_verifying_key());
  std::lock_guard lock(LAST_VERIFIED.mutex);
  LAST_VERIFIED.signed_under.emplace(permit, config.permit_key);
  LAST_VERIFIED.permit = verified;
  return verified;
}

std::optional<identity_protocol::Permit> verified_permit(const Vault& vault, const Config& config) {
  if (!vault.permit) return std::nullopt;
  try {
    // Only a Refusal becomes none; other exceptions, such as one from reading the configured key,
    // reach the caller.
    return verify_permit(*vault.permit, config);
  } catch (const identity_protocol::offline::Refusal&) {
    return std::nullopt;
  }
}

bool denied(const std::string& vault_id) {
  const Entry marker = entry("denied:" + vault_id);
  try {
    return platform::keychain::current().read(marker.service(), marker.account()).has_value();
  } catch (const platform::keychain::Failure& failure) {
    // An unreadable keychain is an error, not "no marker", so a caller cannot mistake an unknown
    // state for an account that was never refused.
    throw account::io_error(account::Failure::keychain, failure.what());
  }
}

void revoke_known() {
  if (account::GUARD.set_up()) {
    account::GUARD.write([](account::Guard& g) {
      // Set before the markers are attempted, so the running session is closed whatever happens to
      // the disk or the keychain.
      g.revocation_known = true;
      g.access_until = 0;
      // Both markers are tried before either result is tested; a failed file does not prevent the
      // keychain item. Without a profile or identity there is nothing to mark, which counts as
      // done.
      const bool file = !g.profile || write_marker_file(*g.profile);
      const bool item = !g.identity || write_marker_item(*g.identity);
      if (file && item) return;
      const auto log = domain::logger("corvantile_studio_lib::cloud");
      log->warn("Revocation marker not recorded (file {}, keychain {}); removing the stored offline permit",
                file ? "written" : "failed", item ? "written" : "failed");
      if (g.identity && !strip_stored_permit(*g.identity))
        log->error("Revocation not recorded: the stored offline permit could not be removed either");
    });
  }
  // Runs even when the guard was never set up. The raised epoch makes work begun earlier fail its
  // comparison, as in business::require_same_session.
  documents::clear_cache();
  account::EPOCH.fetch_add(1);
}

bool authority_changed(const Vault& vault, const Config& config) {
  const auto permit = verified_permit(vault, config);
  // Without a verified permit there is nothing to compare with, so false here does not mean that
  // the authority is confirmed.
  if (!permit) return false;
  const auto id = text_member(vault.principal, "id");
  const auto revision = revision_of(vault.principal);
  // With the same account, a permit at revision 4 and a principal at 5 give true. Another account,
  // or an unreadable id or revision, also counts as changed.
  if (id && *id == permit->account_id && revision) return *revision != permit->authorization_revision;
  return true;
}

Vault authority_checkpoint(const Vault& vault) {
  Vault copy = vault;
  copy.permit.reset();
  return copy;
}

domain::Role central_role(const nlohmann::json& principal) {
  const auto role = text_member(principal, "role");
  if (role == "TECHNICIAN") return domain::Role::technician;
  if (role == "PLATFORM_ADMIN") return domain::Role::admin;
  throw account::error("Rôle central non reconnu. Accès refusé.");
}

std::pair<std::string, std::string> identity_names(const nlohmann::json& principal) {
  return {trimmed(text_member(principal, "firstName").value_or("")),
          trimmed(text_member(principal, "lastName").value_or(""))};
}

std::optional<identity_protocol::DocumentaryRights> principal_rights(const nlohmann::json& principal) {
  if (!principal.is_object()) return std::nullopt;
  const auto found = principal.find("libraryRights");
  if (found == principal.end()) return std::nullopt;
  try {
    return common::from_value<identity_protocol::DocumentaryRights>(*found);
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

std::optional<domain::User> refresh_profile_identity(shell::App& app, const nlohmann::json& principal) {
  auto* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw account::io_error(account::Failure::shell, "no application state");
  return state->with_store("Service local indisponible.", [&](shell::Store& store) -> std::optional<domain::User> {
    if (!store.session) return std::nullopt;
    domain::User& user = store.session->user;
    // An absent id differs from the session's id too, so an incomplete principal cannot rename the
    // active user.
    if (text_member(principal, "id") != user.id) throw account::error("Identité centrale différente du profil actif");
    auto [first, last] = identity_names(principal);
    // Unchanged names write nothing: no write transaction on every central call.
    users::update_names(store.connection, user.id, first, last);
    // The names are moved only after the database call has used them; if that call throws, the
    // session keeps its earlier names.
    user.first_name = std::move(first);
    user.last_name = std::move(last);
    // Missing or unreadable rights replace the previous ones with default-constructed rights; the
    // old ones are not kept.
    user.library_rights = principal_rights(principal).value_or(identity_protocol::DocumentaryRights{});
    return user;
  });
}

bool permit_allows(const identity_protocol::Permit& permit, const Config& config, const Vault& vault,
                   const std::string& organization, std::int64_t now) {
  // A missing id is passed as empty text and a missing revision as -1, leaving the decision to the
  // permit's own rule.
  const identity_protocol::PermitSession session{
      config.api,   config.issuer, vault.subject, text_member(vault.principal, "id").value_or(""),
      vault.device, organization,  revision_of(vault.principal).value_or(-1)};
  return permit.allows_session(session, now, vault.observed);
}

std::vector<std::string> editor_permissions(const nlohmann::json& principal) {
  std::vector<std::string> names;
  // A matching role also proves that the principal is an object, which the find below relies on.
  if (text_member(principal, "role") != "PLATFORM_ADMIN") return names;
  const auto found = principal.find("permissions");
  if (found == principal.end() || !found->is_array()) return names;
  for (const auto& element : *found)
    if (element.is_string()) names.push_back(element.get<std::string>());
  return names;
}

void publish_permissions(const nlohmann::json& principal) {
  // Built before the lock is taken, so readers wait only for the move.
  auto names = editor_permissions(principal);
  std::unique_lock lock(account::EDITOR_PERMISSIONS.mutex);
  account::EDITOR_PERMISSIONS.names = std::move(names);
}

nlohmann::json view(const Vault& vault, const Config& config, bool offline) {
  const auto permit = verified_permit(vault, config);
  nlohmann::json out = nlohmann::json::object();
  out["deviceId"] = vault.device;
  out["expiresAt"] = permit ? nlohmann::json(permit->expires_at) : nlohmann::json(nullptr);
  // Strictly less than 86400 seconds: 86399 left gives true, 86400 gives false. An expired permit
  // has a negative remainder and gives true as well.
  out["expiresSoon"] = permit.has_value() && permit->expires_at - account::wall_now() < 86400;
  out["offline"] = offline;
  out["organization"] = vault.organization ? nlohmann::json(*vault.organization) : nlohmann::json(nullptr);
  out["principal"] = vault.principal;
  out["reauthenticationRequired"] = vault.refresh_uncertain;
  return out;
}

nlohmann::json known_account(shell::App& app) {
  const auto* central = app.states().find<Cloud>();
  if (central == nullptr) throw account::io_error(account::Failure::shell, "no central account state");
  const std::string space = central->config().keychain_namespace();
  const Entry active = entry("active:" + space);
  std::optional<platform::keychain::Secret> stored;
  try {
    stored = platform::keychain::current().read(active.service(), active.account());
  } catch (const platform::keychain::Failure& failure) {
    throw account::io_error(account::Failure::keychain, failure.what());
  }
  if (!stored) return nullptr;
  const std::string id(stored->text());
  // The stored id must belong to this configuration's namespace; an id of another form is treated
  // as no known account, not as an error.
  if (id.size() != 129 || !id.starts_with(space + ":")) return nullptr;
  if (denied(id)) return nullptr;
  const auto vault = read_vault(id);
  if (!vault) return nullptr;
  nlohmann::json out = nlohmann::json::object();
  // find is called only on an object; otherwise end() stands in and displayName becomes null.
  const auto found = vault->principal.is_object() ? vault->principal.find("displayName") : vault->principal.end();
  out["displayName"] = vault->principal.is_object() && found != vault->principal.end() ? *found : nullptr;
  return out;
}

}  // namespace cloud
