// Bringing a bound workstation up to date with the central service: the
// pull of accepted states, the refresh of per-project access decisions it
// opens and closes with, and the erasure of what other workstations deleted
// or purged.
//
//   const std::uint64_t epoch = account::session_epoch();  // when the run began
//   const bool complete = co_await business_sync::pull_pages(app, epoch);
//
// Each answer is written only while account::guard passes and the central
// session epoch is still `epoch` (else Session "Profil changé ; réponse
// ignorée."); each answer (the pages of one access refresh together) is
// written in its own transaction, the store held for that step only and never
// across an exchange. What a step committed
// stays when a later one fails.
#pragma once

#include "cloud/business.hpp"
#include "account/guard.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/blocking.hpp"

#include "common/json.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace business_sync {

/// One exchange of a step begun at `epoch`: account::guard, `body` written by
/// common::write_json and posted through send on the blocking pool, then
/// require_same_session before the answer is handed back.
template <class Answer>
asio::awaitable<Answer> exchange(shell::App& app, std::string_view path, const nlohmann::json& body,
                                 std::uint64_t epoch) {
  account::guard();
  const std::string text = common::write_json(body);
  Answer answer = co_await shell::blocking(app.runtime(),
                                           [&app, path, &text] { return cloud::business::send<Answer>(app, path, text); });
  cloud::business::require_same_session(epoch);
  co_return answer;
}

/// Most pull requests of one pull, and the states each asks for.
inline constexpr int pull_page_limit = 64;
inline constexpr std::uint64_t pull_page_size = 32;

/// Cable replay, the three purges, the access refresh, then up to 64 pages
/// from the stored cursor, each applied by business_sync::apply_page; true
/// once a page without `more` was applied and the closing refresh passed,
/// false when the 64th page still announced more.
asio::awaitable<bool> pull_pages(shell::App& app, std::uint64_t epoch);

/// The decisions on every project held as a synchronisation base, asked by
/// pages of 1000 projects (one empty page without any), then stored together
/// in one transaction, committed only when every page is accepted, and
/// announced once by project-access-changed with the refused projects of all
/// pages while the store is still held.
asio::awaitable<void> refresh_project_access(shell::App& app, std::uint64_t epoch);

/// The local projects (rows, journal, tombstones) that the central service
/// deleted: purged with their recovery drafts, then announced as denied.
asio::awaitable<void> purge_deleted_projects(shell::App& app, std::uint64_t epoch);
/// The local notebooks and anomaly sheets purged centrally, erased.
asio::awaitable<void> purge_purged_cahiers(shell::App& app, std::uint64_t epoch);
/// The local missions purged centrally, erased.
asio::awaitable<void> purge_purged_missions(shell::App& app, std::uint64_t epoch);

/// The notebook `id` and the anomaly sheets `sheets` the central service
/// confirmed purged, erased in one transaction of one hold of the store.
void erase_purged_notebook(shell::AppState& state, const std::string& id, const std::vector<std::string>& sheets);
/// The mission `id` the central service confirmed purged, erased likewise.
void erase_purged_mission(shell::AppState& state, const std::string& id);

}  // namespace business_sync
