// project_knowledge_records: the latest frozen ITE versions of a project
// indexed two per call ("prepare"), their passages searched ("search"), and
// an indexed version opened again while unchanged ("version").
#include "project_sources/records.hpp"

#include "doors/gate.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace commands::project_sources {

nlohmann::json project_knowledge_records(shell::AppState& state, std::string project_id, std::string action,
                                         std::optional<std::string> query, std::optional<std::string> version_id) {
  namespace records = ::project_sources::records;
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    if (action == "prepare") return records::prepare(store.connection, project_id);
    if (action == "search" && query) return records::search(store.connection, project_id, *query);
    if (action == "version" && version_id) return records::version(store.connection, project_id, *version_id);
    throw records::invalid();
  });
}

}  // namespace commands::project_sources

namespace commands {

void register_project_knowledge_records(shell::Registry& registry) {
  registry.serve("project_knowledge_records", &project_sources::project_knowledge_records);
}

}  // namespace commands
