// The procedure commands that work from the local cache alone:
// procedure_catalog lists the cached catalogue with "pinned" and
// "available", procedure_search searches the cached documents.
#include "doors/gate.hpp"
#include "procedure_cache/purged_sources.hpp"
#include "procedure_cache/search.hpp"
#include "procedure_cache/store.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

namespace commands::procedures {
namespace {

nlohmann::json procedure_catalog(shell::AppState& state) {
  return locked(state, [&](shell::Store& store) {
    security::require_documentary(store, "procedures");
    return procedure_cache::catalogue(store.connection);
  });
}

nlohmann::json procedure_search(shell::AppState& state, const std::string& query) {
  if (query.size() > procedure_cache::max_query_bytes) throw invalid();
  return locked(state, [&](shell::Store& store) {
    security::require_documentary(store, "procedures");
    return procedure_cache::search(store.connection, procedure_cache::search_terms(query),
                                   store.clock().unix_seconds());
  });
}

}  // namespace
}  // namespace commands::procedures

namespace commands {

void register_procedures(shell::Registry& registry) {
  registry.serve("procedure_catalog", &procedures::procedure_catalog);
  registry.serve("procedure_search", &procedures::procedure_search);
}

}  // namespace commands
