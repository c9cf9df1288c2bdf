/*
 * Answers the team commands by checking the user's rights in the local store and then posting a
 * JSON body to the central service. Every command starts from scope, which yields the bound
 * organisation and the authority level. The team view also saves each good answer in
 * project_team_cache and serves that copy when the service is unavailable; the other three need a
 * manager and have no such fallback. Store locks are short and released before each co_await, so
 * what was read earlier may have changed by the time an answer arrives, and project_team checks
 * again before using it.
 */
#include "cloud/team/team.hpp"

#include "cloud/business.hpp"
#include "account/errors.hpp"
#include "account/guard.hpp"
#include "cloud/team/team_answers.hpp"
#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "projects/projects.hpp"
#include "shell/blocking.hpp"
#include "shell/security_session.hpp"

#include "common/json.hpp"
#include "common/text.hpp"

#include <utility>

namespace cloud::team {
namespace {

using domain::AppError;

constexpr std::string_view team_path = "/v1/projects/team";
constexpr std::string_view candidates_path = "/v1/projects/team/candidates";
constexpr std::string_view request_path = "/v1/projects/team/request";
constexpr std::string_view cancel_path = "/v1/projects/team/cancel";

shell::AppState& state_of(shell::App& app) {
  auto* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  return *state;
}

/// One POST through the central request routine, on the blocking pool.
asio::awaitable<nlohmann::json> post(shell::App& app, std::string_view path, const nlohmann::json& body) {
  // Lives in the coroutine frame, which stays suspended until the blocking call is done; that is
  // what lets the lambda capture it by reference. The path is a view and must outlive the call
  // too, as the constants above do.
  const std::string text = common::write_json(body);
  co_return co_await shell::blocking(app.runtime(),
                                     [&app, path, &text] { return business::send<nlohmann::json>(app, path, text); });
}

/// The opening of the three requests: a manager's scope on a bound workstation.
std::string managed_organization(shell::App& app, std::string_view project_id) {
  // The permission check comes before the test of the binding, so an agent on an unbound
  // workstation gets the permission refusal, not the advice to bind it.
  Scope found = scope(state_of(app), project_id, true);
  if (!found.organization)
    throw account::error("Reliez ce poste à la plateforme Corvantile Studio pour inviter des agents VT.");
  return std::move(*found.organization);
}

nlohmann::json no_candidates() { return {{"items", nlohmann::json::array()}}; }

nlohmann::json text_or_null(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return std::string(common::trim_unicode_whitespace(*text));
}

}  // namespace

Scope scope(shell::AppState& state, std::string_view project_id, bool manager) {
  // The central permission check takes the central locks: before the store.
  const domain::User signed_in = doors::locked(state, [](shell::Store& store) { return security::current(store); });
  // Runs between two separate holds of the store, since holding it here would reverse the lock
  // order. The user is therefore read again below.
  const bool administrator = project_access::administrator(signed_in);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    // Comes before the project lookup, so a reader gets this message whatever the project.
    if (manager && user.role == domain::Role::reader)
      throw AppError::forbidden(std::string(projects::reader_message));
    // Both the central check and the freshly read role must agree: an administrator demoted
    // between the two holds is treated as an ordinary user.
    const bool admin = administrator && user.role == domain::Role::admin;
    const std::int64_t now = store.clock().unix_seconds();
    Scope found;
    found.level = manager ? project_access::require_manager(store.connection, project_id, admin, now)
                          : project_access::authority(store.connection, project_id, admin, now);
    found.organization =
        store.connection.query_optional_text("SELECT organization_id FROM cloud_profile_binding WHERE id=1");
    return found;
  });
}

// The account is part of the key, so one account is not served the copy saved for another on the
// same workstation.
nlohmann::json cached_team(const sqlite::Connection& db, std::string_view account, std::string_view organization,
                           std::string_view project_id) {
  return stored_answer(db.query_optional_text(
      "SELECT payload FROM project_team_cache WHERE account_id=?1 AND organization_id=?2 AND project_id=?3", account,
      organization, project_id));
}

void save_team(sqlite::Connection& db, std::string_view account, std::string_view organization,
               std::string_view project_id, const nlohmann::json& team) {
  // No column names are given, so the values rely on the table's order: account, organisation,
  // project, payload. The conflict clause keeps one row per key and replaces its payload.
  db.execute(
      "INSERT INTO project_team_cache VALUES(?1,?2,?3,?4) ON CONFLICT(account_id,organization_id,project_id) DO "
      "UPDATE SET payload=excluded.payload",
      account, organization, project_id, team.dump());
}

// Two cases end without a central call: an unbound workstation, and a project with no row in
// sync_bases. Otherwise the answer is fetched, the session checked again, and the result saved or
// replaced by the cached copy.
asio::awaitable<nlohmann::json> project_team(shell::App& app, std::string project_id) {
  shell::AppState& state = state_of(app);
  const Scope first = scope(state, project_id, false);
  if (!first.organization) co_return unbound_reply(role_name(first.level));
  const std::string& organization = *first.organization;
  const bool known = doors::locked(state, [&](shell::Store& store) {
    return store.connection.query_int("SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind='project' AND entity_id=?1)",
                                      project_id) != 0;
  });
  if (!known) co_return pending_reply(role_name(first.level));

  // Read before the account, so that a profile change from this point on shows up in the
  // comparison after the call.
  const std::uint64_t epoch = account::session_epoch();
  const std::string account = doors::locked(state, [](shell::Store& store) {
    const auto row = store.connection.query_optional_text("SELECT account_id FROM cloud_profile_binding WHERE id=1");
    // The binding was present in scope, but the store has been released since then and the row may
    // be gone.
    if (!row) throw sqlite::Error(sqlite::Error::no_row, "no binding row");
    return *row;
  });

  std::optional<nlohmann::json> answer;
  // The refusal is kept instead of being handled in the catch, so that the session checks below
  // also run before a cached copy is served.
  std::optional<AppError> failure;
  const nlohmann::json body = {{"organizationId", organization}, {"projectId", project_id}};
  try {
    nlohmann::json received = co_await post(app, team_path, body);
    answer = fresh_answer(std::move(received));
  } catch (const AppError& refused) {
    failure = refused;
  }
  account::guard();
  // Without this, an answer requested under one session could be saved or shown under the next.
  if (account::session_epoch() != epoch) throw account::error("Profil changé ; réponse ignorée.");
  // Computed again because rights may have changed during the call; the offline reply carries this
  // role, not the one read at the start.
  const std::string_view role = role_name(scope(state, project_id, false).level);

  co_return doors::locked(state, [&](shell::Store& store) {
    if (failure) {
      // Only unavailability opens the cache. Any other refusal goes to the caller and is not
      // hidden behind an old copy.
      if (!team_unavailable(*failure)) throw *failure;
      return offline_reply(cached_team(store.connection, account, organization, project_id), role);
    }
    // Saved before "offline" is added, so the stored payload stays as the service sent it;
    // offline_reply sets its own value when the copy is served.
    save_team(store.connection, account, organization, project_id, *answer);
    (*answer)["offline"] = false;
    return std::move(*answer);
  });
}

asio::awaitable<nlohmann::json> candidates(shell::App& app, std::string project_id, std::string query) {
  const std::string organization = managed_organization(app, project_id);
  std::optional<std::string> searched = candidate_query(query);
  // The manager check has already run, so a short query from an agent is still refused; from a
  // manager it gives an empty list without a central call.
  if (!searched) co_return no_candidates();
  const nlohmann::json body = {{"organizationId", organization}, {"projectId", project_id}, {"query", *searched}};
  co_return co_await post(app, candidates_path, body);
}

asio::awaitable<nlohmann::json> request(shell::App& app, std::string project_id, std::optional<std::string> account_id,
                                        std::optional<std::string> email, std::optional<std::string> display_name,
                                        std::optional<std::string> note) {
  const std::string organization = managed_organization(app, project_id);
  nlohmann::json address = text_or_null(email);
  // Blank fields differ: an email of spaces is sent as null, while a note of spaces is sent as "".
  // A missing display name or note also becomes "", a missing account null.
  if (address.is_string() && address.get_ref<const std::string&>().empty()) address = nullptr;
  const nlohmann::json body = {
      {"organizationId", organization},
      {"projectId", project_id},
      {"accountId", account_id ? nlohmann::json(*account_id) : nlohmann::json(nullptr)},
      {"email", std::move(address)},
      {"displayName", display_name ? text_or_null(display_name) : nlohmann::json("")},
      {"note", note ? text_or_null(note) : nlohmann::json("")},
  };
  co_return co_await post(app, request_path, body);
}

asio::awaitable<void> cancel(shell::App& app, std::string project_id, std::string id) {
  const std::string organization = managed_organization(app, project_id);
  const nlohmann::json body = {{"organizationId", organization}, {"projectId", project_id}, {"id", id}};
  // The answer's content is dropped; the caller learns of success by the absence of an error.
  co_await post(app, cancel_path, body);
}

}  // namespace cloud::team
