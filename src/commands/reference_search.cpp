// The text search of the installed official references, reference_search_text,
// and the whole index of one file, reference_search_blocks. Both bring the
// local full-text index up to the installed catalogue under the store, read
// what they need there, and check the blobs once the store is released.
#include "doors/gate.hpp"
#include "knowledge/discussion.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/search.hpp"
#include "references/remote/text_search.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include "common/record.hpp"

#include <optional>
#include <string>

namespace commands::references {
namespace {

namespace search = ::references::remote::search;

search::Answer reference_search_text(shell::AppState& state, std::string query,
                                     std::optional<::knowledge::discussion::Discussion> discussion) {
  const ::knowledge::discussion::Discussion context = discussion.value_or(::knowledge::discussion::Discussion{});
  // The discussion's limits first, then the question's.
  const auto resolved = ::knowledge::discussion::resolve(query, context);
  if (!resolved) throw ::references::remote::invalid(std::string(resolved.error().text()));
  const search::Candidates found = doors::locked(state, [&](shell::Store& store) {
    security::require_documentary(store, "references");
    search::reconcile(store.connection);
    return search::find(store.connection, *resolved, context);
  });
  return search::rank(found);
}

shell::WrittenJson reference_search_blocks(shell::AppState& state, std::string file_id) {
  const std::optional<search::StoredIndex> stored = doors::locked(state, [&](shell::Store& store) {
    security::require_documentary(store, "references");
    search::reconcile(store.connection);
    return search::stored_index(store.connection, file_id);
  });
  if (!stored) return {"null"};
  return {common::to_text(search::checked_index(*stored))};
}

}  // namespace
}  // namespace commands::references

namespace commands {

void register_reference_search(shell::Registry& registry) {
  registry.serve("reference_search_text", &references::reference_search_text);
  registry.serve("reference_search_blocks", &references::reference_search_blocks);
}

}  // namespace commands
