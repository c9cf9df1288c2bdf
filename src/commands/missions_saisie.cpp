// mission_saisie_save: the agent's entry for one target of his mission,
// saved after each change. The device claim keeps two devices of one agent
// from writing over each other; the entry, the deletion of the photos it
// dropped and its outbox operation land in one transaction.
#include "cahier_vt/cahier_vt.hpp"
#include "doors/gate.hpp"
#include "missions/missions.hpp"
#include "projects/projects.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"
#include "doors/actor.hpp"

#include <nlohmann/json.hpp>


namespace commands {

/// The options of mission_saisie_save, gathered from its arguments.
struct SaisieOptions {
  nlohmann::json reserves;       // must read as a list of reserves
  std::optional<bool> takeover;  // take over the work held on another device
  static const common::Record<SaisieOptions>& record();
};

namespace {

nlohmann::json mission_saisie_save(shell::AppState& state, std::string project_id, std::string mission_id,
                                std::string cahier_id, std::optional<std::string> installation,
                                nlohmann::json fiche, SaisieOptions options) {
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    projects::writer(user);
    sqlite::Connection& db = store.connection;
    projects::active_project(db, project_id, store.clock().unix_seconds());
    const missions::SaisieWrite write{std::move(project_id),          std::move(mission_id),
                                      std::move(cahier_id),           std::move(installation),
                                      doors::actor(db, user),     cahier_vt::display_name(user),
                                      options.takeover.value_or(false)};
    sync_protocol::mission::MissionSaisie saisie;
    saisie.fiche = missions::fiche_argument(fiche);
    saisie.reserves = missions::reserves_argument(options.reserves);
    return common::to_value(missions::save_saisie(db, write, std::move(saisie), cahier_vt::erase_photo));
  });
}

}  // namespace

const common::Record<SaisieOptions>& SaisieOptions::record() {
  static const common::Record<SaisieOptions> record{"SaisieOptions", {
      common::required("reserves", &SaisieOptions::reserves),
      common::optional("takeover", &SaisieOptions::takeover),
  }};
  return record;
}

void register_mission_saisies(shell::Registry& registry) {
  registry.serve("mission_saisie_save", &mission_saisie_save);
}

}  // namespace commands
