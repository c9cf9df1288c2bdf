// The mission commands: mission_list, mission_save, mission_transmit,
// mission_discard and mission_acknowledge. Each holds the store from its
// entry guard to its answer; the writing ones work in one transaction, so a
// refusal at any step leaves missions, outbox and audit trail as they were.
#include "journal/business_sync.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "doors/gate.hpp"
#include "missions/missions.hpp"
#include "projects/projects.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"


namespace commands {
namespace {

using domain::AppError;

// Shown by mission_save when the workstation is not bound.
constexpr std::string_view unbound_message =
    "Les missions demandent un poste relié au serveur et une équipe de chantier.";

// Filled by position: user id, project identity, display name, then whether the user acts as
// manager. Saving and transmitting both build their author here, so they sign alike.
missions::Author author(const missions::Acting& acting) {
  return {acting.user.id, acting.me, cahier_vt::display_name(acting.user), acting.manager()};
}

missions::SavedMission mission_save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
                          nlohmann::json argument) {
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const missions::Acting actor = missions::acting(store, project_id, administrator, true);
    sqlite::Connection& db = store.connection;
    // Comes after the acting user is established, so a refusal from that step is the one reported
    // first.
    if (!journal::bound(db)) throw missions::invalid(unbound_message);
    // The JSON is converted while the arguments are evaluated, so a malformed mission throws its
    // validation error before save_mission starts.
    return missions::save_mission(db, author(actor), project_id, id, missions::mission_argument(argument));
  });
}

missions::SavedMission mission_transmit(shell::AppState& state, std::string project_id, std::string id,
                                        std::string motif) {
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const missions::Acting actor = missions::acting(store, project_id, administrator, true);
    return missions::transmit_mission(store.connection, author(actor), project_id, id, motif);
  });
}

// Neither command below touches the outbox or the audit trail.

void mission_discard(shell::AppState& state, std::string project_id, std::string id) {
  const bool administrator = projects::signed_in_administrator(state);
  doors::locked(state, [&](shell::Store& store) {
    // Passes false where saving and transmitting pass true; the writer and manager checks are then
    // made explicitly below.
    const missions::Acting actor = missions::acting(store, project_id, administrator, false);
    // The result is ignored, so this call can only matter by throwing. Standing first, it decides
    // the message for a user who would fail both checks.
    projects::writer(actor.user);
    if (!actor.manager())
      throw AppError::forbidden(std::string(project_access::manager_message));
    missions::discard_refused(store.connection, project_id, id);
  });
}

// Asks less than mission_discard: a writer with access to the project is enough, without manager
// standing, so the administrator flag is not needed.
void mission_acknowledge(shell::AppState& state, std::string project_id, std::string id) {
  doors::locked(state, [&](shell::Store& store) {
    projects::writer(security::current(store));
    project_access::require(store.connection, project_id, store.clock().unix_seconds());
    missions::acknowledge_refusal(store.connection, project_id, id);
  });
}

}  // namespace

void register_missions(shell::Registry& registry) {
  // The list handler comes straight from the missions namespace; the other four are the wrappers
  // above.
  registry.serve("mission_list", &missions::mission_list);
  registry.serve("mission_save", &mission_save);
  registry.serve("mission_transmit", &mission_transmit);
  registry.serve("mission_discard", &mission_discard);
  registry.serve("mission_acknowledge", &mission_acknowledge);
}

}  // namespace commands
