// The local reference library's commands: get_reference, list_references,
// reference_library, open_document_review_admin, inspect_reference_pdf,
// change_reference; attach_reference_pdf, import_reference_catalog and
// backup_reference_library, which hold the store for their whole run on the
// blocking pool; and
// the three PDF commands read_reference_pdf, open_reference and
// reference_cache_pdf, which fetch an official PDF from the documentary
// service when no verified copy is kept here.
#include "cloud/settings.hpp"
#include "commands/storage.hpp"
#include "doors/gate.hpp"
#include "domain/app_error.hpp"
#include "ite/sheets.hpp"
#include "platform/opener.hpp"
#include "references/attach.hpp"
#include "references/backup.hpp"
#include "references/catalog_import.hpp"
#include "references/change.hpp"
#include "references/library.hpp"
#include "references/object_store.hpp"
#include "references/pdf_acceptance.hpp"
#include "references/reading.hpp"
#include "references/remote/held_store.hpp"
#include "references/remote/demand.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/restricted.hpp"
#include "references/remote/store.hpp"
#include "references/review_page.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include "common/text.hpp"


namespace commands::references {
namespace {

using domain::AppError;
namespace fs = std::filesystem;

using ::references::remote::app_state;

::references::Reference get_reference(shell::AppState& state, std::string id, std::optional<bool> remote) {
  return doors::locked(state, [&](shell::Store& store) {
    security::require_documentary(store, "references");
    const sqlite::Connection& db = store.connection;
    // An absent flag counts as false: the id then names a local reference and goes straight to the
    // lookup. When true, the id belongs to the remote library and must first be translated.
    if (remote.value_or(false)) {
      const std::optional<std::string> local = ::references::remote::store::local_file(db, id);
      if (!local)
        throw AppError::storage("Source non synchronisée. Mettez à jour la bibliothèque officielle, puis réessayez.");
      // From here id is the local one, so both cases share the lookup below.
      id = *local;
    }
    return ::references::get(db, id);
  });
}

std::vector<::references::Reference> list_references(shell::AppState& state, std::string query) {
  return doors::locked(state, [&](shell::Store& store) {
    security::require_documentary(store, "references");
    return ::references::list(store.connection, query);
  });
}

nlohmann::json reference_library(shell::App& app, shell::AppState& state) {
  return doors::locked(state, [&](shell::Store& store) {
    // Only a session is asked for at first, because two kinds of account may read the library,
    // each under its own condition below.
    const domain::User user = security::current(store);
    const fs::path objects = ::references::objects(app);
    nlohmann::json view =
        ::references::catalog::library(store.connection, objects, user, store.clock().unix_seconds());
    // An account allowed the references gets the full view. Another one must hold the "ns1" right
    // and receives only what ns1_library makes of the view; if the right is missing, the call
    // throws and the view built above is dropped.
    if (::references::remote::references_allowed(user)) return view;
    security::require_documentary(store, "ns1");
    return ::references::remote::restricted::ns1_library(std::move(view));
  });
}

void open_document_review_admin(shell::App&, std::optional<std::string> operation_id) {
  // The operation is optional; review_address receives it as it came and builds the address on the
  // configured administration origin.
  const std::string address = ::references::review_address(cloud::settings::documentary_admin_origin, operation_id);
  try {
    // Only the opener's own failure is turned into a message for the screen; other exceptions pass
    // through unchanged.
    platform::opener::open(address);
  } catch (const platform::opener::Failure&) {
    throw AppError::storage("Impossible d’ouvrir l’administration dans le navigateur.");
  }
}

// Takes the store just long enough to check the right and releases it on return. The coroutines
// below call it before their first co_await, so an account without the right starts no download
// and the store is not held while one runs.
void require_references(shell::App& app) {
  doors::locked(app_state(app), [](shell::Store& store) { security::require_documentary(store, "references"); });
}

// The bytes hashed against the recorded digest are the bytes answered.
asio::awaitable<shell::RawBytes> read_reference_pdf(shell::App& app, std::string id) {
  require_references(app);
  // Stays empty unless the bytes arrive, which lets the code after the try block tell an
  // unexpected failure from an answer.
  std::optional<shell::RawBytes> answer;
  try {
    // The bytes are moved into the answer, so a large PDF is not copied on its way out.
    std::vector<std::uint8_t> bytes = co_await ::references::remote::demand::ensured_bytes(app, id);
    answer = shell::RawBytes{std::move(bytes)};
  } catch (const AppError&) {
    // An application error already carries its message and goes out unchanged. Any other exception
    // is swallowed by the next handler and becomes the general interruption message below.
    throw;
  } catch (...) {
  }
  if (!answer) throw AppError::storage("La lecture du PDF a été interrompue.");
  co_return std::move(*answer);
}

asio::awaitable<void> open_reference(shell::App& app, std::string id) {
  require_references(app);
  // The copy must be in place before the store is taken: the locked step below only looks for a
  // local file and does not download.
  co_await ::references::remote::demand::ensure_pdf(app, id);
  // The lambda may hold app and id by reference because the coroutine stays suspended, with its
  // parameters alive, until the pool work is done.
  co_await on_blocking_pool(app, "L’ouverture a été interrompue.", [&app, &id] {
    doors::locked(app_state(app), [&](shell::Store& store) {
      // The right is checked a second time because the store was free during the download and the
      // session may have changed since the first check.
      security::require_documentary(store, "references");
      // The path is looked up in the same hold of the store that opens it, so no command using the
      // gate can alter the library between the two.
      const fs::path path = ::references::verified_path(store.connection, ::references::objects(app), id);
      try {
        platform::opener::open(common::to_utf8_lossy(path.native()));
      } catch (const platform::opener::Failure&) {
        throw AppError::storage("Impossible d’ouvrir le PDF avec le lecteur de cet ordinateur.");
      }
    });
  });
}

asio::awaitable<void> reference_cache_pdf(shell::App& app, std::string id) {
  require_references(app);
  // Same preparation as open_reference, stopping once the copy is there: the caller learns only of
  // success or failure.
  co_await ::references::remote::demand::ensure_pdf(app, id);
}

// The session and right under the store, then the file read and checked
// on the blocking pool without it.
asio::awaitable<nlohmann::json> inspect_reference_pdf(shell::App& app, std::string path) {
  co_return co_await on_blocking_pool(app, "La vérification du PDF a été interrompue.", [&app, &path] {
    // The user is returned by value, so it stays usable after the store is released and the file
    // is being read.
    const domain::User user =
        doors::locked(app_state(app), [](shell::Store& store) { return security::require_documentary(store, "references"); });
    return ::references::catalog::inspect_pdf(user, path);
  });
}

// The change is read from its text first: a malformed one is the call's
// refusal and never reaches the library.
nlohmann::json change_reference(shell::App& app, shell::AppState& state,
                                shell::Deferred<::references::catalog::Change> argument) {
  const ::references::catalog::Change change = argument.read();
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::require_documentary(store, "references");
    // The function raise_revision is passed along, not called here, which leaves the catalogue
    // code free of a direct call to the sheets from this command.
    return ::references::catalog::change(store.connection, ::references::objects(app), user, change,
                                       store.clock().unix_seconds(), ::ite::sheets::raise_revision);
  });
}

// The store is held from the rights to the last write: no other command
// reaches the database or the object store in between.
template <class Work>
auto holding_the_store(shell::App& app, Work work) {
  // Building this function takes no lock: the store is taken only when the pool runs it, so a job
  // waiting for a thread does not block other commands. The work is moved in and owned by the
  // function, while app is held by reference and must outlive it.
  return [&app, work = std::move(work)] {
    return doors::locked(app_state(app), [&](shell::Store& store) {
      // The right is checked in the same hold as the work, and the user found here is the one the
      // work acts for. A session that ended while the job was queued is therefore refused before
      // anything is written.
      const domain::User user = security::require_documentary(store, "references");
      return work(store.connection, ::references::objects(app), user);
    });
  };
}

asio::awaitable<nlohmann::json> attach_reference_pdf(shell::App& app, std::string edition, std::int64_t revision,
                                                     std::string path, bool reuse) {
  // The inner lambda refers to this coroutine's parameters, which were taken by value and live in
  // its frame. Awaiting the pool here keeps that frame alive; starting the job without awaiting it
  // would leave those references dangling.
  co_return co_await on_blocking_pool(
      app, "Import interrompu. Réessayez.",
      holding_the_store(app, [&](sqlite::Connection& db, const fs::path& objects, const domain::User& user) {
        return ::references::catalog::attach(db, objects, user, edition, revision, path, reuse);
      }));
}

asio::awaitable<::references::ImportReport> import_reference_catalog(shell::App& app, std::string path) {
  // An exception from the import leaves the locked section first, which releases the store, and
  // then reaches the caller through the await.
  co_return co_await on_blocking_pool(
      app, "L’import a été interrompu. Réessayez.",
      holding_the_store(app, [&](sqlite::Connection& db, const fs::path& objects, const domain::User& user) {
        return ::references::import(db, objects, user, path);
      }));
}

asio::awaitable<std::string> backup_reference_library(shell::App& app, std::string destination) {
  co_return co_await on_blocking_pool(
      app, "Sauvegarde interrompue.",
      holding_the_store(app, [&](sqlite::Connection& db, const fs::path& objects, const domain::User& user) {
        // The backup answers a path, whose native form is wide characters on Windows, so it is
        // converted to UTF-8 text for the reply.
        return common::to_utf8_lossy(::references::catalog::backup(db, objects, user, destination).native());
      }));
}

}  // namespace
}  // namespace commands::references

namespace commands {

// Functions that answer directly and coroutines are served through the same call. The names are
// what callers use, so renaming a function leaves them working but changing a string does not.
void register_references(shell::Registry& registry) {
  registry.serve("get_reference", &references::get_reference);
  registry.serve("list_references", &references::list_references);
  registry.serve("reference_library", &references::reference_library);
  registry.serve("open_document_review_admin", &references::open_document_review_admin);
  registry.serve("read_reference_pdf", &references::read_reference_pdf);
  registry.serve("open_reference", &references::open_reference);
  registry.serve("reference_cache_pdf", &references::reference_cache_pdf);
  registry.serve("inspect_reference_pdf", &references::inspect_reference_pdf);
  registry.serve("change_reference", &references::change_reference);
  registry.serve("attach_reference_pdf", &references::attach_reference_pdf);
  registry.serve("import_reference_catalog", &references::import_reference_catalog);
  registry.serve("backup_reference_library", &references::backup_reference_library);
}

}  // namespace commands
