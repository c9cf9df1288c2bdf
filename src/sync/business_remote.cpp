/*
 * Posts front-end requests to the central service and writes nothing to the local store. Both
 * entry points read the binding row with the store held, release it, then send from the blocking
 * pool. Push registration sends once and ignores the answer. A knowledge request takes its
 * endpoint from a fixed table and goes through `exchange`; its answer is handed back only if
 * session, project access, binding and epoch still hold afterwards.
 */
#include "sync/business_remote.hpp"

#include "account/guard.hpp"
#include "cloud/business.hpp"
#include "sync/business_pull.hpp"
#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "shell/app_state.hpp"
#include "shell/blocking.hpp"
#include "shell/security_session.hpp"

#include "common/json.hpp"

#include <array>
#include <utility>

namespace business_sync {
namespace {

constexpr std::string_view push_register_path = "/v1/push/register";
constexpr std::size_t shortest_push_token = 16;
constexpr std::size_t longest_push_token = 4096;

struct KnowledgeAction {
  std::string_view action;
  std::string_view path;
  // Selects the optional members of the body: expectedSha and planId when true, versionId when
  // false.
  bool geo;
};
constexpr std::array<KnowledgeAction, 5> knowledge_actions{{
    {"search", "/v1/business/knowledge/search", false},
    {"prepare", "/v1/business/knowledge/prepare", false},
    {"version", "/v1/business/knowledge/version", false},
    {"geo_search", "/v1/business/knowledge/geo/search", true},
    {"geo_plan", "/v1/business/knowledge/geo/plan", true},
}};

struct Binding {
  std::string organization;
  std::string account;
  // Compares both members, so another account of the same organisation also counts as a changed
  // binding.
  bool operator==(const Binding&) const = default;
};

// The binding row, read as a single row: sqlite's no_row (the Storage error
// at the store's door) on a workstation that is not bound.
Binding read_binding(const sqlite::Connection& db) {
  sqlite::Statement row = db.prepare("SELECT organization_id,account_id FROM cloud_profile_binding WHERE id=1");
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no profile binding");
  return {row.column_text(0), row.column_text(1)};
}

// The local session, the project's access, then the binding.
Binding checked_binding(shell::AppState& state, const std::string& project) {
  // The three checks share one hold of the store, so the binding returned belongs to the state in
  // which access was granted.
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    project_access::require(store.connection, project, store.clock().unix_seconds());
    return read_binding(store.connection);
  });
}

// An absent value is sent as an explicit null, so the member is always present; an empty text
// stays an empty text.
nlohmann::json or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// Members in byte order of their names: common::write_json keeps them so.
nlohmann::json knowledge_body(const KnowledgeRequest& request, const KnowledgeAction& action,
                              const std::string& organization) {
  // A "search" without a version sends organizationId, projectId, query and a null versionId. A
  // plan_id given with it is not sent.
  nlohmann::json body = {{"organizationId", organization},
                         {"projectId", request.project_id},
                         {"query", or_null(request.query)}};
  if (action.geo) {
    body["expectedSha"] = or_null(request.expected_sha);
    body["planId"] = or_null(request.plan_id);
  } else {
    body["versionId"] = or_null(request.version_id);
  }
  return body;
}

}  // namespace

// Platform and token are taken by value because an asio coroutine starts only when awaited, when
// the caller's own strings may be gone.
asio::awaitable<void> register_push(shell::App& app, std::string platform, std::string token) {
  if ((platform != "ios" && platform != "android") || token.size() < shortest_push_token ||
      token.size() > longest_push_token)
    throw cloud::business::failed();
  const std::string organization = doors::locked(cloud::business::app_state(app), [](shell::Store& store) {
    return read_binding(store.connection).organization;
  });
  const std::string body =
      common::write_json({{"organizationId", organization}, {"platform", platform}, {"token", token}});
  co_await shell::blocking(app.runtime(),
                           [&app, &body] { cloud::business::send<nlohmann::json>(app, push_register_path, body); });
}

asio::awaitable<nlohmann::json> project_knowledge_remote(shell::App& app, KnowledgeRequest request) {
  const auto action = std::ranges::find(knowledge_actions, request.action, &KnowledgeAction::action);
  if (action == knowledge_actions.end()) throw cloud::business::failed();
  account::guard();
  // Taken before the first check, so a profile change at any later point shows as a different
  // epoch.
  const std::uint64_t epoch = account::session_epoch();
  shell::AppState& state = cloud::business::app_state(app);
  const Binding before = checked_binding(state, request.project_id);
  nlohmann::json answer =
      co_await exchange<nlohmann::json>(app, action->path, knowledge_body(request, *action, before.organization), epoch);
  // Repeats the whole check, not just the binding: if access was withdrawn while the request was
  // out, this throws and the answer is dropped.
  const Binding after = checked_binding(state, request.project_id);
  // `exchange` has already compared the epoch once; this comparison also covers the time spent on
  // the second check.
  if (after != before || account::session_epoch() != epoch) throw cloud::business::failed();
  co_return answer;
}

}  // namespace business_sync
