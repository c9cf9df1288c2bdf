// The maps proxy of the documentary service: address suggestions, place
// details and the key of the embedded place view, asked with the central
// account's bearer token and the workstation's device proof.
//
//   nlohmann::json answer = co_await maps::call(app, "/v1/maps/place", body);
//   std::string key = co_await maps::embed_key(app);
//
// The store is held for the gate and the session check only, never across
// the network. Answers are read within 256 KiB and as JSON alone.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace maps {

inline constexpr std::size_t proxy_answer_cap = 262'144;

/// POSTs `body` to the proxy's `path` and answers the 200 answer's JSON; any
/// other answer, or none, is a Validation refusal in French.
asio::awaitable<nlohmann::json> call(shell::App& app, std::string path, nlohmann::json body);

/// The embed key, asked once per central account: a key in memory is
/// answered to the same account's signed-in session, and forgotten once
/// another account, or none, is signed in.
asio::awaitable<std::string> embed_key(shell::App& app);

/// The region sent with suggestions: two ASCII letters, lower-cased; else none.
std::optional<std::string> suggestion_region(const std::optional<std::string>& region);

/// The proxy's suggestions for `input`.
asio::awaitable<nlohmann::json> autocomplete(shell::App& app, std::string input, std::string session_token,
                                             std::optional<std::string> region);

/// The proxy's details of a chosen place.
asio::awaitable<nlohmann::json> place(shell::App& app, std::string place_id, std::string session_token);

}  // namespace maps
