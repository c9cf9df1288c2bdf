// project_delete_summary and delete_project. A workstation working alone
// erases at once; a bound one asks the central service first, without the
// store, and erases only on its confirmation, unless the session changed
// meanwhile. The erasure is one transaction: the purge behind the
// tombstone, then the project's recovery drafts. After the commit the logo
// files no company uses are removed and the front end is told.
#include "projects/deletion.hpp"
#include "project_erasure/erasure.hpp"

#include "account/central.hpp"
#include "sync/business_pull.hpp"
#include "cloud/cloud.hpp"
#include "account/guard.hpp"
#include "cloud/recovery.hpp"
#include "projects/companies.hpp"
#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "domain/log.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"


#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <optional>

namespace commands {
namespace {

using domain::AppError;

constexpr std::string_view deletion_path = "/v1/projects/delete";

// What the checks under the store found: the binding's organisation (none
// when working alone) and the centrally accepted revision.
struct Checked {
  std::optional<std::string> organization;
  std::int64_t central_revision = 0;
};

nlohmann::json project_delete_summary(shell::AppState& state, std::string id) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    const sqlite::Connection& db = store.connection;
    project_access::require(db, id, store.clock().unix_seconds());
    return projects::summary(db, id);
  });
}

asio::awaitable<void> delete_project(shell::App& app, std::string id, std::int64_t revision,
                                     std::string confirmation) {
  const cloud::business::SinglePermit permit;
  const std::uint64_t epoch = account::session_epoch();
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  const bool administrator = projects::signed_in_administrator(*state);

  const Checked checked = doors::locked(*state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    projects::writer(user);
    const sqlite::Connection& db = store.connection;
    const std::int64_t now = store.clock().unix_seconds();
    project_access::require(db, id, now);
    const projects::Numbered stored = projects::numbered(db, id);
    const bool admin = administrator && user.role == domain::Role::admin;
    if (project_access::authority(db, id, admin, now) == project_access::agent)
      throw AppError::session("Seuls le responsable VT du chantier et un administrateur peuvent le supprimer.");
    if (revision != stored.revision || confirmation != stored.number)
      throw AppError::session("Le chantier a changé ou le numéro saisi est incorrect. Actualisez la liste.");
    Checked found;
    found.organization = projects::organization(db);
    if (found.organization) found.central_revision = projects::central_revision(db, id);
    return found;
  });

  if (checked.organization) {
    const nlohmann::json body = {{"confirmation", confirmation},
                                 {"organizationId", *checked.organization},
                                 {"projectId", id},
                                 {"revision", checked.central_revision}};
    const nlohmann::json answer = co_await business_sync::exchange<nlohmann::json>(app, deletion_path, body, epoch);
    const auto deleted = answer.is_object() ? answer.find("deleted") : answer.end();
    const auto confirmed = answer.is_object() ? answer.find("projectId") : answer.end();
    if (!answer.is_object() || deleted == answer.end() || *deleted != true || confirmed == answer.end() ||
        !confirmed->is_string() || *confirmed != id)
      throw cloud::business::failed();
  }

  // Found before the store is taken: both ask the central account's guard.
  const std::filesystem::path profile = account::root(app);
  const std::filesystem::path logos = projects::logo_dir(app);
  const std::vector<std::string> removed = doors::locked(*state, [&](shell::Store& store) {
    project_erasure::erase(store.connection, id, [&] { cloud::recovery::purge_project(profile, id); });
    return projects::remove_unused_logos(store.connection, logos);
  });
  for (const std::string& hash : removed) domain::logger()->info("Unused company logo removed: {}", hash);
  try {
    app.emit("project-access-changed", nlohmann::json{{"deniedProjectIds", {id}}}.dump());
  } catch (const std::exception& error) {
    // The erasure is committed: it is reported as done.
    domain::logger()->error("project-access-changed not emitted after a deletion: {}", error.what());
  }
}

}  // namespace

void register_project_delete(shell::Registry& registry) {
  registry.serve("project_delete_summary", &project_delete_summary);
  registry.serve("delete_project", &delete_project);
}

}  // namespace commands
