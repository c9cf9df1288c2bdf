// The synchronisation status as the front end reads it, and as a run ends:
// the unsettled operations, the open conflicts and the number of server
// restorations waiting for an acknowledgement; the two ways of acting on
// the journal from that screen.
//
//   const std::uint64_t epoch = account::session_epoch();
//   nlohmann::json status = co_await business_sync::sync_status(app, epoch);
#pragma once

#include "shell/app.hpp"
#include "shell/app_state.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

namespace business_sync {

/// With the store held and the local session checked: {"operations",
/// "conflicts", "reconciliationRequired"}.
nlohmann::json read_sync_status(shell::AppState& state);

/// read_sync_status on the blocking pool, between two checks of the write
/// guard and of the session epoch `epoch` (Session "Profil changé ; réponse
/// ignorée." once it moved); a failure that is no AppError is the io_error.
asio::awaitable<nlohmann::json> sync_status(shell::App& app, std::uint64_t epoch);

/// With the store held and the local session checked, business_sync::resolve
/// in one transaction.
void resolve_conflict(shell::AppState& state, std::string_view operation_id, std::string_view choice,
                      std::int64_t remote_revision);

/// With the store held and the local session checked, business_sync::reconcile
/// in one transaction.
void reconcile_journal(shell::AppState& state);

}  // namespace business_sync
