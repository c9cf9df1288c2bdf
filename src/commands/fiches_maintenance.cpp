// The maintenance sheet commands: maintenance_list answers the project's
// sheets with its settings, maintenance_save creates or changes one sheet,
// maintenance_delete erases one, maintenance_history reads its revisions,
// maintenance_settings_save stores the project's logo and footers. Each holds
// the store from the write gate to its end; the area's store makes all the
// writes of a save or a deletion in one transaction.
#include "fiches_maintenance/fiches_maintenance.hpp"

#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "doors/sheet_revisions.hpp"
#include "projects/projects.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace commands::fiches_maintenance {
namespace {

using nlohmann::json;

// The user who may write to the project: no reader, access, the guard.
domain::User project_writer(shell::Store& store, std::string_view project_id) {
  const domain::User user = security::current(store);
  projects::writer(user);
  const std::int64_t now = store.clock().unix_seconds();
  if (!project_access::allowed(store.connection, project_id, now)) throw project_access::denied();
  projects::active_project(store.connection, project_id, now);
  return user;
}

shell::WrittenJson list(shell::AppState& state, std::string project_id) {
  const bool administrator = projects::signed_in_administrator(state);
  ::fiches_maintenance::Listing listed = doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const project_access::Standing standing =
        project_access::authority(store.connection, project_id, administrator, store.clock().unix_seconds());
    return ::fiches_maintenance::list(store.connection, user, project_id, standing);
  });
  if (listed.refused) std::rethrow_exception(listed.refused);
  return shell::WrittenJson{std::move(listed.text)};
}

json save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
          std::int64_t expected_revision, json sheet) {
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = project_writer(store, project_id);
    return ::fiches_maintenance::save(store.connection, user, project_id, id, expected_revision, std::move(sheet));
  });
}

void remove(shell::AppState& state, std::string project_id, std::string id, std::int64_t expected_revision) {
  doors::locked(state, [&](shell::Store& store) {
    const domain::User user = project_writer(store, project_id);
    ::fiches_maintenance::remove(store.connection, user, project_id, id, expected_revision);
  });
}

std::vector<json> history(shell::AppState& state, std::string project_id, std::string id) {
  std::vector<json> rows;
  doors::sheet_revisions::read_history(state, project_id, id, ::fiches_maintenance::history_query,
                                [&](const sqlite::Statement& row) {
                                  rows.push_back({{"revision", row.column_int(0)},
                                                  {"savedBy", row.column_text(1)},
                                                  {"savedAt", row.column_text(2)}});
                                });
  return rows;
}

json save_settings(shell::AppState& state, std::string project_id, json typed) {
  return doors::locked(state, [&](shell::Store& store) {
    project_writer(store, project_id);
    return ::fiches_maintenance::save_settings(store.connection, project_id, typed);
  });
}

}  // namespace
}  // namespace commands::fiches_maintenance

namespace commands {

void register_fiches_maintenance(shell::Registry& registry) {
  registry.serve("maintenance_list", &fiches_maintenance::list);
  registry.serve("maintenance_save", &fiches_maintenance::save, {},
                 {{"sheet", shell::compact_within(::fiches_maintenance::max_document_bytes),
                   ::fiches_maintenance::sheet_too_large()}});
  registry.serve("maintenance_delete", &fiches_maintenance::remove);
  registry.serve("maintenance_history", &fiches_maintenance::history);
  registry.serve("maintenance_settings_save", &fiches_maintenance::save_settings);
}

}  // namespace commands
