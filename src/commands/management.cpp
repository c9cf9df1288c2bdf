// The management folder's commands: management_list, management_file,
// management_save, management_delete, management_import, management_search
// and management_download. Each holds the store from the gate to its end
// (the download only until its file is read, before the save dialog); a
// save, a deletion or an import writes its rows, journal entry and audit
// events in one transaction, so a failure leaves nothing behind.
#include "management/ocr.hpp"
#include "management/search.hpp"
#include "management/store.hpp"

#include "journal/business_sync.hpp"
#include "collection/reading/page_cache.hpp"
#include "common/base64.hpp"
#include "doors/gate.hpp"
#include "doors/save_file.hpp"
#include "doors/project_access.hpp"
#include "projects/projects.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <nlohmann/json.hpp>

namespace commands::management {
using namespace ::management;
namespace {

using domain::AppError;
using nlohmann::json;

/// The folder of a project with the viewer's standing.
struct Folder {
  std::vector<DocumentView> items;
  std::string me;
  // One of the three strings given by standing_name: agent, admin or responsable.
  std::string role;
  // Computed from the account role and the project standing together, so it cannot be deduced from
  // role alone.
  bool can_manage = false;
  // Follows journal::bound: true when the workstation is bound, whatever the user's own rights.
  bool ocr = false;

  // Built once, at the first call, and shared afterwards; initialisation of a local static is
  // thread-safe. The quoted names are the ones the record uses, so can_manage appears as
  // canManage.
  static const common::Record<Folder>& record() {
    static const common::Record<Folder> record{"ManagementFolder", {
        common::required("items", &Folder::items),
        common::required("me", &Folder::me),
        common::required("role", &Folder::role),
        common::required("canManage", &Folder::can_manage),
        common::required("ocr", &Folder::ocr),
    }};
    return record;
  }
};

// The manager case leaves the switch to reach the final return, so each path yields a name. An
// enumerator added later would also come out as "responsable" until it gets its own case.
std::string_view standing_name(project_access::Standing standing) {
  switch (standing) {
    case project_access::agent: return "agent";
    case project_access::admin: return "admin";
    case project_access::manager: break;
  }
  return "responsable";
}

Folder management_list(shell::AppState& state, std::string project_id) {
  // Asked before doors::locked because it works from the state, not from a store already held. The
  // commands below that need this flag keep the same order.
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const sqlite::Connection& db = store.connection;
    const project_access::Standing standing =
        project_access::authority(db, project_id, administrator, store.clock().unix_seconds());
    Folder folder;
    folder.items = folder_items(db, project_id);
    folder.ocr = journal::bound(db);
    folder.me = actor(db, user);
    folder.role = standing_name(standing);
    // Both conditions must hold: a reader with manager standing gets false, so does a non-reader
    // with agent standing, and a non-reader with admin or manager standing gets true.
    folder.can_manage = user.role != domain::Role::reader && standing != project_access::agent;
    return folder;
  });
}

// Returns the whole file inside the JSON answer. Base64 turns 3 bytes into 4 characters, so the
// text is about a third larger than the file.
json management_file(shell::AppState& state, std::string project_id, std::string hash) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    const sqlite::Connection& db = store.connection;
    // Comes before the file is looked up, so a hash is resolved only once access to its project
    // has been required.
    project_access::require(db, project_id, store.clock().unix_seconds());
    const StoredFile file = stored_file(db, project_id, hash);
    // Markdown is named here; the other kinds go through mime_of.
    const std::string_view mime = file.kind == "md" ? "text/markdown" : mime_of(file.kind);
    return json{{"data", common::base64_encode(file.bytes)}, {"mime", mime}};
  });
}

// Gathers the signed-in user, the administrator flag and the store's time into one acting context,
// then leaves the save to save_document along with the revision the caller expects.
DocumentView management_save(shell::AppState& state, std::string id, std::int64_t expected_revision,
                             ProjectDocument document) {
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    return save_document(store.connection, {user, administrator, store.clock().unix_seconds()}, id,
                         expected_revision, document);
  });
}

void management_delete(shell::AppState& state, std::string id, std::int64_t expected_revision) {
  const bool administrator = projects::signed_in_administrator(state);
  doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    // The page cache's eraser is handed over as a function, so delete_document receives that step
    // from its caller.
    delete_document(store.connection, {user, administrator, store.clock().unix_seconds()}, id, expected_revision,
                    collection::erase_pages);
  });
}

DocumentView management_import(shell::AppState& state, std::string project_id, std::string section_code,
                               std::optional<std::string> document_id, std::optional<std::string> title,
                               std::optional<sync_protocol::project_document::Person> person,
                               std::optional<std::string> group, std::optional<std::string> centre,
                               std::optional<std::string> indice, std::optional<std::string> date,
                               std::string path) {
  // The file is read before the store is taken, so a slow disk does not hold up other commands and
  // an unreadable path fails with nothing begun.
  const ImportedFile file = read_import(std::filesystem::path(path));
  const bool administrator = projects::signed_in_administrator(state);
  // Filled by position. Six of the nine fields are optional strings, so swapping two of them would
  // still compile; keep the order of ImportRequest. The parameters are moved from here, so use
  // only the request afterwards.
  const ImportRequest request{std::move(project_id), std::move(section_code), std::move(document_id),
                              std::move(title),      std::move(person),       std::move(group),
                              std::move(centre),     std::move(indice),       std::move(date)};
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    return import_document(store.connection, {user, administrator, store.clock().unix_seconds()}, request, file);
  });
}

// The query's length is bounded at registration, not in this body.
json management_search(shell::AppState& state, std::string project_id, std::string query) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    return json{{"items", search(store.connection, project_id, query, store.clock().unix_seconds())}};
  });
}

asio::awaitable<std::optional<std::string>> management_download(shell::App& app, std::string project_id,
                                                                std::string hash, std::string file_name) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  // The lambda returns kind and bytes by value, so they live in the coroutine after the store is
  // released and stay valid while the dialog is open.
  auto [kind, bytes] = doors::locked(*state, [&](shell::Store& store) {
    security::current(store);
    const sqlite::Connection& db = store.connection;
    project_access::require(db, project_id, store.clock().unix_seconds());
    StoredFile file = stored_file(db, project_id, hash, false);
    // Moved one by one because they are members of a local, which would otherwise be copied into
    // the pair, file content included.
    return std::pair{std::move(file.kind), std::move(file.bytes)};
  });
  shell::SaveDialog dialog;
  dialog.title = "Télécharger le document";
  dialog.filter_name = kind == "pdf" ? "Document PDF" : "Image";
  // The stored kind doubles as the extension, so a pdf is offered with the extension pdf.
  dialog.extensions = {kind};
  // The name comes from the caller and passes through offered_name before the dialog suggests it.
  dialog.file_name = offered_name(file_name);
  // Five failures, three messages: a bad path and a missing folder read the same to the user, as
  // do a failed write and a failed rename.
  doors::save_file::Refusals refusals{.invalid_path = "Chemin invalide.",
                               .no_folder = "Chemin invalide.",
                               .write_failure = "Écriture du fichier impossible.",
                               .rename_failure = "Écriture du fichier impossible.",
                               .interrupted = "Téléchargement interrompu."};
  co_return co_await doors::save_file::save_as(app, std::move(dialog), std::move(bytes),
                                        std::move(refusals));
}

}  // namespace
}  // namespace commands::management

namespace commands {

void register_management(shell::Registry& registry) {
  registry.serve("management_list", &management::management_list);
  registry.serve("management_file", &management::management_file);
  registry.serve("management_save", &management::management_save);
  registry.serve("management_delete", &management::management_delete);
  registry.serve("management_import", &management::management_import);
  // The registration carries the limit on the query argument: max_query_bytes, counted in bytes,
  // with query_too_long as the refusal. The leading :: is there because plain management, at this
  // point, names commands::management.
  registry.serve("management_search", &management::management_search, {},
                 {{"query", {.string_bytes = ::management::max_query_bytes}, ::management::query_too_long()}});
  registry.serve("management_download", &management::management_download);
}

}  // namespace commands
