// The synchronisation status as the front end reads it, and as a run ends:
// the unsettled operations, the open conflicts and the number of server
// restorations waiting for an acknowledgement.
//
//   const std::uint64_t epoch = account::session_epoch();
//   nlohmann::json status = co_await cloud::business::sync_status(app, epoch);
#pragma once

#include "shell/app.hpp"
#include "shell/app_state.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>

namespace cloud::business {

/// With the store held and the local session checked: {"operations",
/// "conflicts", "reconciliationRequired"}.
nlohmann::json read_sync_status(shell::AppState& state);

/// read_sync_status on the blocking pool, between two checks of the write
/// guard and of the session epoch `epoch` (Session "Profil changé ; réponse
/// ignorée." once it moved); a failure that is no AppError is the io_error.
asio::awaitable<nlohmann::json> sync_status(shell::App& app, std::uint64_t epoch);

}  // namespace cloud::business
