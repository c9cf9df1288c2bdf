// The synchronisation run of a bound workstation: pull, push rounds, pull
// again, lighten, and the status as the answer.
//
//   nlohmann::json status = co_await business_sync::run(app);  // + "pullIncomplete"
//
// The synchronisation permit is held for the whole run (Session
// "Synchronisation déjà en cours" when taken), the store only for one step
// at a time and never across a central call. Every answer of the central
// service is written only while the write guard passes and the central
// session epoch is the one read at the start. What a step committed stays
// when a later step fails; a refused push answer leaves its batch pending.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace shell {
class App;
}

namespace business_sync {

/// Most push rounds of one run.
inline constexpr int push_round_limit = 8;

asio::awaitable<nlohmann::json> run(shell::App& app);

}  // namespace business_sync
