// cahier_vt_purge and mission_purge: the definitive deletion of one VT
// notebook or one cancelled mission by a VT manager or an administrator.
// Both hold the synchronisation permit to the end. A bound workstation asks
// the central service first, without the store, and erases only on its
// confirmation while the session is unchanged; a notebook of a workstation
// working alone is erased at once.
#include "cahier_vt/cahier_vt.hpp"
#include "account/guard.hpp"
#include "sync/business_pull.hpp"
#include "doors/gate.hpp"
#include "missions/missions.hpp"
#include "doors/project_access.hpp"
#include "journal/business_sync.hpp"
#include "projects/projects.hpp"
#include "shell/app.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include "common/text.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace commands::sync {
namespace {

using domain::AppError;

constexpr std::string_view notebook_purge_path = "/v1/cahier-vt/purge";
constexpr std::string_view mission_purge_path = "/v1/missions/purge";

asio::awaitable<void> cahier_vt_purge(shell::App& app, std::string id, std::string confirmation) {
  const cloud::business::SinglePermit permit;
  const std::uint64_t epoch = account::session_epoch();
  shell::AppState& state = cloud::business::app_state(app);
  const bool administrator = projects::signed_in_administrator(state);
  const std::string typed(common::trim_unicode_whitespace(confirmation));
  struct Checked {
    std::string project;
    std::optional<std::string> organization;
  };
  const Checked checked = doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const sqlite::Connection& db = store.connection;
    const std::int64_t now = store.clock().unix_seconds();
    const auto stored = cahier_vt::load(db, id, now);
    const bool admin = administrator && user.role == domain::Role::admin;
    if (project_access::authority(db, stored.project, admin, now) == project_access::agent)
      throw AppError::session(
          "Seuls le responsable VT du chantier et un administrateur peuvent supprimer définitivement un cahier.");
    if (stored.notebook.state == "closed" || stored.notebook.state == "archived")
      throw AppError::session("Un cahier clôturé ne peut pas être supprimé : exportez-le pour en garder une trace.");
    if (typed != stored.notebook.full_number())
      throw AppError::session("Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été supprimé.");
    return Checked{stored.project, journal::bound_organization(db)};
  });

  std::vector<std::string> sheets;
  if (checked.organization) {
    const nlohmann::json body = {{"cahierId", id},
                                 {"confirmation", typed},
                                 {"organizationId", *checked.organization},
                                 {"projectId", checked.project}};
    auto answer = co_await business_sync::exchange<cloud::business::NotebookPurge>(app, notebook_purge_path, body,
                                                                                     epoch);
    if (!answer.purged || answer.cahier_id != id) throw cloud::business::failed();
    sheets = std::move(answer.fiches);
  }
  business_sync::erase_purged_notebook(state, id, sheets);
}

asio::awaitable<void> mission_purge(shell::App& app, std::string id) {
  const cloud::business::SinglePermit permit;
  const std::uint64_t epoch = account::session_epoch();
  shell::AppState& state = cloud::business::app_state(app);
  const bool administrator = projects::signed_in_administrator(state);
  struct Checked {
    std::string project;
    std::string organization;
  };
  const Checked checked = doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const sqlite::Connection& db = store.connection;
    std::string project = missions::purgeable(db, {user, administrator, store.clock().unix_seconds()}, id);
    const auto organization = journal::bound_organization(db);
    if (!organization) throw AppError::session("Connexion à la plateforme requise pour supprimer une mission.");
    return Checked{std::move(project), *organization};
  });
  const nlohmann::json body = {
      {"missionId", id}, {"organizationId", checked.organization}, {"projectId", checked.project}};
  const auto answer =
      co_await business_sync::exchange<cloud::business::MissionPurge>(app, mission_purge_path, body, epoch);
  if (!answer.purged || answer.mission_id != id) throw cloud::business::failed();
  business_sync::erase_purged_mission(state, id);
}

}  // namespace
}  // namespace commands::sync

namespace commands {

void register_central_purges(shell::Registry& registry) {
  registry.serve("cahier_vt_purge", &sync::cahier_vt_purge);
  registry.serve("mission_purge", &sync::mission_purge);
}

}  // namespace commands
