// The team of a project, held by the central service: the team view with
// its offline cache per account, organisation and project, and the three
// requests of a VT manager (search candidates, propose, withdraw).
//
//   const cloud::team::Scope scope = cloud::team::scope(state, project, true);  // the manager's refusals
//   nlohmann::json reply = co_await cloud::team::project_team(app, project);
//
// The store is held only inside each database step, never across a central
// call; the session epoch read before the team call drops an answer that
// came for another account.
#pragma once

#include "domain/app_error.hpp"
#include "shell/app.hpp"
#include "sqlite/sqlite.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {
class AppState;
}

namespace cloud::team {

/// The bound organisation (none when the workstation is not bound) and the
/// user's authority level on the project (0 agent, 1 manager, 2 admin).
struct Scope {
  std::optional<std::string> organization;
  std::uint8_t level = 0;
};

/// The team scope; with `manager`, a reader then an agent are refused.
Scope scope(shell::AppState& state, std::string_view project_id, bool manager);

nlohmann::json cached_team(const sqlite::Connection& db, std::string_view account, std::string_view organization,
                           std::string_view project_id);
void save_team(sqlite::Connection& db, std::string_view account, std::string_view organization,
               std::string_view project_id, const nlohmann::json& team);

/// Command project_team.
asio::awaitable<nlohmann::json> project_team(shell::App& app, std::string project_id);
/// Command project_team_candidates.
asio::awaitable<nlohmann::json> candidates(shell::App& app, std::string project_id, std::string query);
/// Command project_team_request.
asio::awaitable<nlohmann::json> request(shell::App& app, std::string project_id, std::optional<std::string> account_id,
                                        std::optional<std::string> email, std::optional<std::string> display_name,
                                        std::optional<std::string> note);
/// Command project_team_cancel.
asio::awaitable<void> cancel(shell::App& app, std::string project_id, std::string id);

}  // namespace cloud::team
