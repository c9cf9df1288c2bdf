// The procedure commands: procedure_catalog lists the cached catalogue with
// "pinned" and "available", procedure_search searches the cached documents;
// procedure_sync, procedure_open, procedure_pin and procedure_source reach
// the documentary service when the cache lacks what they answer, and
// procedure_image reads one cached image; procedure_remote_search asks the
// documentary service and stores nothing.
#include "doors/gate.hpp"
#include "procedure_cache/demand/fetch.hpp"
#include "procedure_cache/demand/opening.hpp"
#include "procedure_cache/demand/remote_search.hpp"
#include "procedure_cache/purged_sources.hpp"
#include "procedure_cache/search.hpp"
#include "procedure_cache/store.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

namespace commands::procedure_cache {
using namespace ::procedure_cache;
namespace {

nlohmann::json procedure_catalog(shell::AppState& state) {
  return doors::locked(state, [&](shell::Store& store) {
    // The user returned is not needed; the call stands for its check, made under the same hold of
    // the store as the read that follows.
    security::require_documentary(store, "procedures");
    return ::procedure_cache::catalogue(store.connection);
  });
}

nlohmann::json procedure_search(shell::AppState& state, const std::string& query) {
  // The limit counts bytes, not characters: in UTF-8 "é" counts for two. A query of exactly
  // max_query_bytes passes. Refusing here, before the store is taken, keeps an oversized query
  // from waiting on the mutex or being split into terms.
  if (query.size() > ::procedure_cache::max_query_bytes) throw invalid();
  return doors::locked(state, [&](shell::Store& store) {
    security::require_documentary(store, "procedures");
    // The query is cut into terms first, and the search sees only those terms and the current
    // time.
    return ::procedure_cache::search(store.connection, ::procedure_cache::search_terms(query),
                                   store.clock().unix_seconds());
  });
}

// The query is taken by value, as in the other coroutines here: a reference could outlive its text
// once the coroutine is suspended.
asio::awaitable<nlohmann::json> procedure_remote_search(shell::App& app, std::string query) {
  co_return co_await demand::remote_search(app, std::move(query));
}

asio::awaitable<nlohmann::json> procedure_sync(shell::App& app) { co_return co_await demand::sync(app); }

asio::awaitable<nlohmann::json> procedure_open(shell::App& app, std::string revision_id) {
  co_return co_await demand::procedure_open(app, std::move(revision_id));
}

// One command serves both directions, as pinned carries the state wanted.
asio::awaitable<nlohmann::json> procedure_pin(shell::App& app, std::string revision_id, bool pinned) {
  co_return co_await demand::procedure_pin(app, std::move(revision_id), pinned);
}

shell::RawBytes procedure_image(shell::AppState& state, const std::string& revision_id, const std::string& sha256) {
  // A plain function, not a coroutine: the bytes are ready when it returns, so references are
  // enough for its arguments. It hands over the state rather than a store already held, unlike the
  // catalogue and the search.
  return shell::RawBytes{demand::procedure_image(state, revision_id, sha256)};
}

asio::awaitable<shell::RawBytes> procedure_source(shell::App& app, std::string revision_id) {
  // The document arrives as a string used as a byte container. Copying by iterators keeps its full
  // length, zero bytes included, where a C string would stop at the first one.
  const std::string bytes = co_await demand::source(app, std::move(revision_id));
  co_return shell::RawBytes{shell::Bytes(bytes.begin(), bytes.end())};
}

}  // namespace
}  // namespace commands::procedure_cache

namespace commands {

// These names are looked up through commands::procedure_cache, which also opens the global
// ::procedure_cache by its using directive. A function of the same name added there would be found
// too and could make the address taken here ambiguous.
void register_procedures(shell::Registry& registry) {
  registry.serve("procedure_catalog", &procedure_cache::procedure_catalog);
  registry.serve("procedure_search", &procedure_cache::procedure_search);
  registry.serve("procedure_remote_search", &procedure_cache::procedure_remote_search);
  registry.serve("procedure_sync", &procedure_cache::procedure_sync);
  registry.serve("procedure_open", &procedure_cache::procedure_open);
  registry.serve("procedure_pin", &procedure_cache::procedure_pin);
  registry.serve("procedure_image", &procedure_cache::procedure_image);
  registry.serve("procedure_source", &procedure_cache::procedure_source);
}

}  // namespace commands
