// Downloads of the documentary service's procedures: the connection of a
// download (central bearer token and the ordinary transfer client), the
// on-demand fetch of one revision with its images, and the synchronisation
// of the catalogue. Coroutines on the runtime: the store is taken between
// the network exchanges only, and nothing received is stored once the
// user guard no longer holds.
//
//   const auto connection = co_await demand::connect(app);
//   auto document = co_await demand::fetch(app, connection, guard, revision_id);
//   nlohmann::json listed = co_await demand::sync(app);
#pragma once

#include "procedure_cache/demand/guard.hpp"
#include "references/remote/transfer.hpp"
#include "shell/app.hpp"
#include "sqlite/sqlite.hpp"

#include <reference_protocol/procedures/document.hpp>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace procedure_cache::demand {

struct Connection {
  references::remote::transfer::Client client;
  std::string token;
};

/// The time limits of a connection's transfers (client_with_policy).
enum class Policy : bool { ordinary, long_request };

/// The central account's token and device proof (account::access_token) and
/// the transfer client of `policy`; their errors as they come.
asio::awaitable<Connection> connect(shell::App& app, Policy policy = Policy::ordinary);

/// One GET of `path` with the token, sent once and read within `cap`: a
/// failure before any answer is offline(), another status its refusal.
asio::awaitable<std::string> get_once(shell::App& app, const Connection& connection, std::string path,
                                      std::size_t cap);

/// The document of `revision_id` made available offline: the cached one
/// when its envelope is the item's "sha256" (no request, no event);
/// otherwise the package and the images not cached yet downloaded, checked
/// and stored in one transaction, with n + 1 progress events.
asio::awaitable<reference_protocol::procedures::Document> fetch(shell::App& app, const Connection& connection,
                                                                const Guard& guard, std::string revision_id);

/// The seconds an opening keeps a procedure among those refreshed.
inline constexpr std::int64_t kept_for = 259'200;

/// The procedures pinned or opened less than kept_for seconds before `now`.
std::set<std::string> kept_procedures(const sqlite::Connection& db, std::int64_t now);

/// The signed manifest fetched and installed as the cached catalogue (after
/// the rollback check and the purge of withdrawn sources), the kept
/// procedures refreshed (failures counted into "warning"), the cache
/// upkeep run: the catalogue as procedure_catalog lists it.
asio::awaitable<nlohmann::json> sync(shell::App& app);

/// sync's work after its guard and connection: from the manifest's request on.
asio::awaitable<nlohmann::json> sync_over(shell::App& app, const Connection& connection, const Guard& guard);

}  // namespace procedure_cache::demand
