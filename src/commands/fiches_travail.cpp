// The work sheet commands: work_sheet_list, work_sheet_save and
// work_sheet_delete; the signed scans and the saved PDF:
// work_sheet_scan_import, work_sheet_scan_file and work_sheet_save_file. Each
// command enters through the store gate and the
// session check; the area's store writes a save or a deletion with its
// operation, the scan it drops and its audit event in one transaction, so a
// failure leaves nothing behind.
#include "fiches_travail/fiches_travail.hpp"

#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "doors/save_file.hpp"
#include "project_documents/project_documents.hpp"
#include "projects/projects.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

namespace commands::fiches_travail {
namespace {

using nlohmann::json;

// Listing asks for a session and access to the project but makes no writer check, so a reader is
// not turned away here. The user is handed on to the area's list along with the project.
json work_sheet_list(shell::AppState& state, std::string project_id) {
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    // The call's result is not used, so a refusal has to arrive as an exception, which leaves the
    // lambda before any sheet is read.
    project_access::require(store.connection, project_id, store.clock().unix_seconds());
    return ::fiches_travail::list(store.connection, project_id, user);
  });
}

json work_sheet_save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
                     std::int64_t expected_revision, json doc) {
  return doors::locked(state, [&](shell::Store& store) {
    // This one call takes both the store and the project and yields the user that the save is made
    // under, so it must come before the write.
    const domain::User user = project_documents::writer(store, project_id);
    // The sheet is moved out of the captured parameter, so this lambda can run only once per
    // command; a second run would find doc already spent.
    return ::fiches_travail::save(store.connection, user, project_id, id, expected_revision, std::move(doc));
  });
}

void work_sheet_delete(shell::AppState& state, std::string project_id, std::string id,
                       std::int64_t expected_revision) {
  doors::locked(state, [&](shell::Store& store) {
    const domain::User user = project_documents::writer(store, project_id);
    ::fiches_travail::remove(store.connection, user, project_id, id, expected_revision);
  });
}

json work_sheet_scan_import(shell::AppState& state, std::string project_id, std::string name, shell::Bytes bytes) {
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    // The role is checked before the project, so a reader is refused without the project being
    // looked up.
    projects::writer(user);
    projects::active_project(store.connection, project_id, store.clock().unix_seconds());
    return ::fiches_travail::import_scan(store.connection, user, project_id, name, bytes);
  });
}

shell::WrittenJson work_sheet_scan_file(shell::AppState& state, std::string project_id, std::string source_id) {
  return doors::locked(state, [&](shell::Store& store) {
    // The returned user is dropped because the call is made for its session check alone; it must
    // stay ahead of the read.
    security::current(store);
    project_access::require(store.connection, project_id, store.clock().unix_seconds());
    // WrittenJson carries text that is already JSON, so scan_file has to return a complete JSON
    // value.
    return shell::WrittenJson{::fiches_travail::scan_file(store.connection, project_id, source_id)};
  });
}

// A coroutine, so its parameters are taken by value and live in its frame across the wait. The
// hint goes through file_name first: "a/b" becomes "a_b.pdf", and an empty hint becomes "Fiche de
// travail.pdf".
asio::awaitable<std::optional<std::string>> work_sheet_save_file(shell::App& app, std::string project_id,
                                                                 shell::Bytes bytes, std::string file_name_hint) {
  co_return co_await doors::save_file::save_project_pdf(app, project_id, std::move(bytes), "PDF de la fiche invalide.",
                                                 "Enregistrer la fiche de travail", ::fiches_travail::file_name(file_name_hint));
}

}  // namespace
}  // namespace commands::fiches_travail

namespace commands {

void register_work_sheets(shell::Registry& registry) {
  registry.serve("work_sheet_list", &fiches_travail::work_sheet_list);
  // The rule is tied to the parameter by the name "doc" and pairs its size limit with the error
  // that answers a breach.
  registry.serve("work_sheet_save", &fiches_travail::work_sheet_save, {},
                 {{"doc", shell::compact_within(sync_protocol::fiche_travail::max_document_bytes),
                   ::fiches_travail::invalid_sheet()}});
  registry.serve("work_sheet_delete", &fiches_travail::work_sheet_delete);
}

// Registered apart from the list, save and delete commands, so both functions must run for all six
// names to be served.
void register_work_sheet_scans(shell::Registry& registry) {
  registry.serve("work_sheet_scan_import", &fiches_travail::work_sheet_scan_import);
  registry.serve("work_sheet_scan_file", &fiches_travail::work_sheet_scan_file);
  registry.serve("work_sheet_save_file", &fiches_travail::work_sheet_save_file);
}

}  // namespace commands
