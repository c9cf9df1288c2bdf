// The documentary service's search of the published procedures: the query
// sent as {"generate": true, "query"} to POST "/procedures/search", the
// signed answer trusted only when it declares itself a procedure search of
// the very query sent. Nothing is stored.
// The answer's check is search_answer.hpp.
//
//   nlohmann::json found = co_await demand::remote_search(app, query);
#pragma once

#include "shell/app.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <string>

namespace procedure_cache::demand {

/// A query over 2000 bytes is invalid() before any request; then the right
/// "procedures" (the store held for that check only), the central token,
/// the long-policy client, send_json; the answer checked, and invalid() when
/// the central session moved meanwhile.
asio::awaitable<nlohmann::json> remote_search(shell::App& app, std::string query);

}  // namespace procedure_cache::demand
