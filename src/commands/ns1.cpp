// The NS1 library's commands: ns1_read and ns1_change run under the store
// mutex from start to end; ns1_export archives under it on the blocking pool,
// releases it, then offers the save dialog of a copy; ns1_symbols_request
// reaches the documentary service on the blocking pool.
#include "doors/gate.hpp"
#include "doors/save_file.hpp"
#include "ns1/archive.hpp"
#include "ns1/change.hpp"
#include "ns1/members.hpp"
#include "ns1/read.hpp"
#include "ns1/symbols.hpp"
#include "shell/blocking.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

namespace commands::ns1_library {
namespace {

using domain::AppError;

// Two uses hang on this text: save_as is given it for a failed write or rename, and ns1_export
// compares the caught message with it. Both must go on using the one constant, or the comparison
// stops matching.
constexpr std::string_view copy_failure = "Export archivé mais copie impossible. Réessayez depuis les archives.";
constexpr std::string_view interrupted = "Export interrompu";

// The action and its data are passed on unexamined; the right "ns1" is asked first, under the same
// hold of the store as the read, so nothing can change between the check and the answer.
shell::WrittenJson ns1_read(shell::AppState& state, const std::string& action, const nlohmann::json& data) {
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::require_documentary(store, "ns1");
    return shell::WrittenJson{::ns1::read(store.connection, user, action, data)};
  });
}

// Unlike ns1_read, the data arrives as UnreadJson and its text goes to ::ns1::change as received,
// so no parsing takes place here. The clock is read once the store is held.
nlohmann::json ns1_change(shell::AppState& state, const std::string& action, shell::UnreadJson data) {
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::require_documentary(store, "ns1");
    return ::ns1::change(store.connection, user, action, data.text, store.clock().unix_seconds());
  });
}

// The archive made, or read back, under the store mutex.
::ns1::Archived archived(shell::App& app, const std::string& id, bool draft, const std::optional<std::string>& archive) {
  shell::AppState* state = app.states().find<shell::AppState>();
  // Runs on the blocking pool through ns1_export, whose first handler lets this refusal through
  // with its own words.
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  return doors::locked(*state, [&](shell::Store& store) {
    const domain::User user = security::require_documentary(store, "ns1");
    // A given archive wins: id and draft are then ignored and the PDF is read back under that
    // archive's identifier. Without one, archive_request makes the archive from id and draft.
    if (archive) return ::ns1::Archived{*archive, ::ns1::archived_export(store.connection, user, *archive)};
    return ::ns1::archive_request(store.connection, user, id, draft);
  });
}

asio::awaitable<nlohmann::json> ns1_export(shell::App& app, std::string id, bool draft,
                                           std::optional<std::string> archive) {
  ::ns1::Archived made;
  try {
    // The lambda captures by reference. That holds because app outlives the command and the other
    // parameters live in the coroutine's frame, which stays until the awaited work has ended.
    made = co_await shell::blocking(app.runtime(), [&] { return archived(app, id, draft, archive); });
  } catch (const AppError&) {
    // Refusals worded for the user pass unchanged; the handler below replaces other standard
    // exceptions with the general interruption text, so their details don't reach the caller. This
    // handler has to stay first.
    throw;
  } catch (const std::exception&) {
    throw AppError::validation(std::string(interrupted));
  }
  shell::SaveDialog dialog{.title = "Enregistrer la demande NS1",
                           .filter_name = "PDF",
                           .extensions = {"pdf"},
                           .file_name = "Demande_NS1.pdf"};
  // A failed write and a failed rename share one text on purpose: by then the archive is made, and
  // the user is told to start again from it.
  doors::save_file::Refusals refusals{.invalid_path = "Destination locale requise",
                               .extension = "pdf",
                               .wrong_extension = "Extension PDF requise",
                               .no_folder = "Destination locale requise",
                               .write_failure = std::string(copy_failure),
                               .rename_failure = std::string(copy_failure),
                               .interrupted = std::string(interrupted)};
  try {
    // The PDF is copied into the Bytes rather than moved, because made.pdf is needed again for the
    // answer. What save_as returns is not looked at, so any return without an exception leads to
    // that answer.
    co_await doors::save_file::save_as(app, std::move(dialog), shell::Bytes(made.pdf.begin(), made.pdf.end()),
                                std::move(refusals));
  } catch (const AppError& error) {
    // Only a failed copy changes kind, from whatever save_as threw to a storage error with the
    // same text. A wrong extension or an invalid path, for example, is thrown on as it came.
    if (error.message() == copy_failure) throw AppError::storage(std::string(copy_failure));
    throw;
  }
  co_return nlohmann::json{{"id", made.id}, {"bytes", ::ns1::byte_values(made.pdf)}};
}

asio::awaitable<nlohmann::json> ns1_symbols_request(shell::App& app, std::optional<nlohmann::json> change,
                                                    std::optional<bool> cached) {
  // An absent cached counts as false. The references captured stay valid because the coroutine
  // waits here for the work to end.
  co_return co_await shell::blocking(app.runtime(),
                                     [&] { return ::ns1::symbols_request(app, change, cached.value_or(false)); });
}

}  // namespace
}  // namespace commands::ns1_library

namespace commands {

void register_ns1(shell::Registry& registry) {
  registry.serve("ns1_read", &ns1_library::ns1_read);
  registry.serve("ns1_change", &ns1_library::ns1_change);
  registry.serve("ns1_export", &ns1_library::ns1_export);
  registry.serve("ns1_symbols_request", &ns1_library::ns1_symbols_request);
}

}  // namespace commands
