// The planning commands: planning_list, planning_save, planning_seen and
// planning_save_file. planning_save holds the store from its entry guard to
// its commit and writes the event, its outbox operation and its audit event
// in one transaction: a refusal at any step leaves no trace.
#include "planning/planning.hpp"

#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "doors/save_file.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"
#include "doors/actor.hpp"

#include <utility>

namespace commands {
namespace {

using domain::AppError;

planning::PlanningItem planning_save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
                                     std::int64_t expected_revision, planning::PlanningEvent event,
                                     std::optional<std::string> mission_id) {
  // Asked before the store is held, from the state itself. The answer is not enough alone: it is
  // joined below with the role read under the store.
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    projects::writer(user);
    sqlite::Connection& db = store.connection;
    // One reading of the clock serves both project checks, so they judge the project at the same
    // instant.
    const std::int64_t now = store.clock().unix_seconds();
    projects::active_project(db, project_id, now);
    // Any authority other than agent makes a manager. The administrator flag needs both halves: a
    // signed-in administrator whose user here has another role is passed as false, and the
    // authority is then worked out without it.
    const bool manager = project_access::authority(db, project_id, administrator && user.role == domain::Role::admin,
                                                   now) != project_access::agent;
    const std::string actor = doors::actor(db, user);
    // project_id is moved here, so the checks that read it must stay above. The user's id travels
    // beside the actor, as two separate values.
    return planning::save_event(db, {std::move(project_id), std::move(id), expected_revision, std::move(mission_id),
                                     actor, user.id, manager},
                                std::move(event));
  });
}

// The session check and the project access of planning_seen and
// planning_save_file: the common refusal for a project not allowed.
domain::User reader_of(shell::Store& store, std::string_view project_id) {
  // The session comes first: without a valid one the project is not even looked up. The caller
  // must already hold the store.
  const domain::User user = security::current(store);
  project_access::require(store.connection, project_id, store.clock().unix_seconds());
  return user;
}

void planning_seen(shell::AppState& state, std::string project_id) {
  doors::locked(state, [&](shell::Store& store) {
    const domain::User user = reader_of(store, project_id);
    // The mark is kept for this user and this project, hence the user that reader_of returns.
    planning::mark_seen(store.connection, user.id, project_id);
  });
}

asio::awaitable<std::optional<std::string>> planning_save_file(shell::App& app, std::string project_id,
                                                               shell::Bytes bytes, std::string file_name) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  // Only the refusal matters here, so the user is dropped. The store is released before the dialog
  // opens, and a user who takes his time choosing a file doesn't block the other commands.
  doors::locked(*state, [&](shell::Store& store) { reader_of(store, project_id); });
  // Checked before the dialog, so a refused export never asks for a destination. The result also
  // picks the file type: true gives "ics" and the iCal filter, false gives "pdf". It must precede
  // the move of bytes below.
  const bool calendar = planning::checked_export(file_name, bytes);
  shell::SaveDialog dialog;
  dialog.title = "Enregistrer le planning";
  dialog.filter_name = calendar ? "Agenda iCal" : "Document PDF";
  dialog.extensions = {calendar ? "ics" : "pdf"};
  dialog.file_name = planning::proposed_file_name(file_name);
  // The optional text from save_as goes back to the caller as it is. A single message is given
  // here, where the NS1 export gives a set of refusals.
  co_return co_await doors::save_file::save_as(app, std::move(dialog), std::move(bytes), "Écriture du fichier impossible.");
}

}  // namespace

void register_planning(shell::Registry& registry) {
  // The list is served straight from the planning library; the other three are the wrappers above,
  // which add the session and project checks.
  registry.serve("planning_list", &planning::planning_list);
  registry.serve("planning_save", &planning_save);
  registry.serve("planning_seen", &planning_seen);
  registry.serve("planning_save_file", &planning_save_file);
}

}  // namespace commands
