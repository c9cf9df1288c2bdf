// project_knowledge_documents: the private document pages of the project's
// active geo plans: which sources and pages are prepared ("inventory"), a page
// prepared by the front end kept ("save"), the blocks found for a question
// ("search") and a found block shown again while unchanged ("proof").
#include "project_sources/documents.hpp"

#include "doors/gate.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace commands::project_sources {

namespace documents = ::project_sources::documents;

nlohmann::json project_knowledge_documents(shell::AppState& state, std::string project_id, std::string action,
                                           std::optional<nlohmann::json> input) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    auto& db = store.connection;
    if (action == "inventory") return documents::inventory(db, project_id);
    if (action == "save" && input) return documents::save(db, project_id, documents::decode_page(*input));
    if (action == "proof" && input) return documents::proof(db, project_id, documents::decode_proof_request(*input));
    if (action == "search" && input && input->is_object()) {
      const auto query = input->find("query");
      if (query != input->end() && query->is_string())
        return documents::search(db, project_id, query->get<std::string>());
    }
    throw documents::invalid();
  });
}

}  // namespace commands::project_sources

namespace commands {

void register_project_documents(shell::Registry& registry) {
  registry.serve("project_knowledge_documents", &project_sources::project_knowledge_documents);
}

}  // namespace commands
