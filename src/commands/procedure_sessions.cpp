// The execution sessions of procedures: procedure_session_start and
// procedure_session_save write a session's revisions (the documentary right
// "procedures" asked at a start, as a start reads the cached documents),
// procedure_sessions lists a project's sessions, procedure_session_export
// saves the proof PDF of a synchronised session.
#include "doors/gate.hpp"
#include "procedure_sessions/proof_export.hpp"
#include "procedure_sessions/sessions.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

namespace commands::procedure_sessions {
namespace {

using ::procedure_sessions::ProcedureSession;

nlohmann::json procedure_session_start(shell::AppState& state, std::string project_id, std::string revision_id,
                                       std::string equipment, std::string location) {
  return doors::locked(state, [&](shell::Store& store) {
    // The user comes from the check of the right itself, so the session started belongs to the
    // user whose right was verified.
    const domain::User user = security::require_documentary(store, "procedures");
    // The four texts are moved into one braced argument in the order project, revision, equipment,
    // location. All are strings, so swapping two would still compile.
    return ::procedure_sessions::start(store.connection, user,
                                       {std::move(project_id), std::move(revision_id), std::move(equipment),
                                        std::move(location)},
                                       store.clock().unix_seconds());
  });
}

// The id and the expected revision come beside the session, as arguments of their own, and are
// passed on separately from its content.
nlohmann::json procedure_session_save(shell::AppState& state, const std::string& id, std::int64_t expected_revision,
                                      ProcedureSession session) {
  return doors::locked(state, [&](shell::Store& store) {
    // A current session is enough here; the documentary right is not asked again, so work already
    // started can still be saved by a user who no longer has it.
    const domain::User user = security::current(store);
    return ::procedure_sessions::save(store.connection, user, id, expected_revision, std::move(session),
                                      store.clock().unix_seconds());
  });
}

nlohmann::json procedure_sessions(shell::AppState& state, const std::string& project_id) {
  return doors::locked(state, [&](shell::Store& store) {
    // Called for its check alone: the user is not passed to the list, which depends on the project
    // and the time.
    security::current(store);
    // The leading :: is needed. Inside this namespace a bare procedure_sessions would name
    // commands::procedure_sessions, which has no list.
    return ::procedure_sessions::list(store.connection, project_id, store.clock().unix_seconds());
  });
}

asio::awaitable<std::optional<std::string>> procedure_session_export(shell::App& app, std::string id,
                                                                     std::int64_t expected_revision) {
  // No store is held at this level, as the export is awaited: export_proof receives the whole app.
  // The id is taken by value, so it belongs to the coroutine's frame, and is then moved on.
  co_return co_await ::procedure_sessions::export_proof(app, std::move(id), expected_revision);
}

}  // namespace
}  // namespace commands::procedure_sessions

namespace commands {

void register_procedure_sessions(shell::Registry& registry) {
  // From namespace commands, procedure_sessions:: means the nested namespace above, not the global
  // library. The functions in its unnamed namespace are still reachable through that name within
  // this file.
  registry.serve("procedure_session_start", &procedure_sessions::procedure_session_start);
  registry.serve("procedure_session_save", &procedure_sessions::procedure_session_save);
  registry.serve("procedure_sessions", &procedure_sessions::procedure_sessions);
  registry.serve("procedure_session_export", &procedure_sessions::procedure_session_export);
}

}  // namespace commands
