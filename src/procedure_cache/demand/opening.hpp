// Opening a procedure revision (fetched on demand, its opening time
// recorded), pinning it, and reading its images and its source PDF from the
// cache, the source downloaded once when the cache lacks it.
//
//   nlohmann::json entry = co_await demand::procedure_open(app, "rev-1");
//   std::string pdf = co_await demand::source(app, "rev-1");
#pragma once

#include "shell/app.hpp"
#include "shell/app_state.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace procedure_cache::demand {

/// The largest source PDF read.
inline constexpr std::size_t max_source_bytes = 67'108'864;

/// The catalogue item with its whole document, "available" true and its
/// "pinned"; an uncached revision is fetched (a "legacy" item after a
/// synchronisation), offline conditions answered as offline().
asio::awaitable<nlohmann::json> procedure_open(shell::App& app, std::string revision_id);

/// procedure_open, then the procedure's pin set to `pinned`.
asio::awaitable<nlohmann::json> procedure_pin(shell::App& app, std::string revision_id, bool pinned);

/// The cached bytes of the image `sha256` that the revision references,
/// checked against the digest.
std::vector<std::uint8_t> procedure_image(shell::AppState& state, const std::string& revision_id,
                                          const std::string& sha256);

/// The source PDF of a revision whose document is cached (right
/// "references" too): the cached copy checked, or downloaded once, checked
/// and cached by its digest; a purged or deleted source is refused.
asio::awaitable<std::string> source(shell::App& app, std::string revision_id);

}  // namespace procedure_cache::demand
