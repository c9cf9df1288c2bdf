/*
 * Answers a PDF request from the profile's kept objects, or downloads the file and then checks it
 * like any kept copy. Both public coroutines go through ensure, which calls descriptor for the
 * catalogue record only when no kept copy verifies. Hashing, credentials and transfer run through
 * shell::blocking, between short locked lookups in the store. Since the session can change while a
 * coroutine is suspended, ensure compares it with its starting values before answering.
 */
#include "references/remote/demand.hpp"

#include "account/central.hpp"
#include "account/guard.hpp"
#include "doors/gate.hpp"
#include "domain/app_error.hpp"
#include "references/object_store.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/staging.hpp"
#include "references/remote/store.hpp"
#include "shell/blocking.hpp"

#include <chrono>
#include <filesystem>
#include <optional>

namespace references::remote::demand {

using domain::AppError;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view offline =
    "Ce PDF n’est pas disponible hors ligne. Connectez-vous pour le télécharger ; les autres copies sont conservées.";
constexpr std::string_view changed = "Profil changé pendant le téléchargement. Rouvrez le document dans votre espace.";

shell::AppState& app_state(shell::App& app) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  return *state;
}

// Floor, not truncation, keeps the nanoseconds between 0 and 999999999 even before the epoch:
// -0.25 s becomes second -1 plus 750000000 ns.
common::Timestamp current_time() {
  const auto moment = std::chrono::system_clock::now();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(moment);
  return {seconds, static_cast<std::uint32_t>(std::chrono::nanoseconds(moment - seconds).count())};
}

// The kept copy hashed outside the store: its bytes when `read`, else none.
std::optional<Bytes> checked(const KeptObject& object, bool read) {
  // An empty result means verified but not read. Failure has to arrive as an exception, which is
  // what ensure catches.
  if (read) return verified_bytes(object);
  verify_object(object);
  return std::nullopt;
}

KeptObject located(shell::AppState& state, const fs::path& objects, const std::string& id) {
  return doors::locked(state, [&](shell::Store& store) { return located_object(store.connection, objects, id); });
}

// Fetches the catalogue's file into the store under `root`, the slot held.
asio::awaitable<void> download(shell::App& app, const fs::path& root, const reference_protocol::File& file) {
  const std::string user_id = user(app_state(app), false).id;
  Bearer credentials;
  // With accounts enabled, any standard exception while obtaining the bearer is reported as the
  // offline message; without them the original error reaches the caller.
  if (account::enabled()) {
    try {
      credentials = co_await shell::blocking(app.runtime(), [&app, &user_id] { return bearer(app, user_id); });
    } catch (const std::exception&) {
      throw invalid(std::string(offline));
    }
  } else {
    credentials = co_await shell::blocking(app.runtime(), [&app, &user_id] { return bearer(app, user_id); });
  }
  const transfer::Client client = transfer::client_with_policy(account::service(app), credentials.proof, false);
  co_await shell::blocking(app.runtime(), [&] {
    // The lock lives inside the blocking work, so it is held for the whole transfer and released
    // when the lambda ends, on an exception too.
    const local_storage::posix::UniqueFd held = transfer::lock(root / "reference-staging");
    set_progress("Téléchargement du PDF", 0, file.size);
    transfer::download(client, root, file, credentials.token, cancelled);
  });
}

// The verified copy of `id` in the current profile, downloaded when none is
// kept; its bytes when `read`.
asio::awaitable<std::optional<Bytes>> ensure(shell::App& app, std::string id, bool read) {
  shell::AppState& state = app_state(app);
  // User, epoch and root are captured before the first suspension; the check after the download
  // compares against these values.
  const std::string user_id = user(state, false).id;
  const std::uint64_t epoch = account::EPOCH.load();
  const fs::path root = account::root(app);
  const fs::path objects = root / "reference-objects";

  std::optional<KeptObject> kept;
  // An AppError here counts as no kept copy and leads on to the download; other exceptions leave
  // the coroutine.
  try {
    kept = located(state, objects, id);
  } catch (const AppError&) {
  }
  // Results are named, never awaited as temporaries: GCC 12 may destroy a
  // temporary of a co_await expression twice.
  std::optional<Bytes> bytes;
  // A separate flag is needed because bytes stays empty after a successful check when read is
  // false. Testing bytes instead would make ensure_pdf download a good copy again.
  bool verified = false;
  if (kept) {
    try {
      bytes = co_await shell::blocking(app.runtime(), [&kept, read] { return checked(*kept, read); });
      verified = true;
    } catch (const AppError&) {
    }
  }
  if (verified) co_return bytes;
  // Looked up before the slot is started, so a refusal by descriptor neither occupies it nor
  // touches the progress text.
  const reference_protocol::File file = doors::locked(
      state, [&](shell::Store& store) { return descriptor(store.connection, id, current_time()); });

  // Declared outside the try, so the slot is still held when a failure message is written below.
  const Running slot = Running::start("Téléchargement du PDF — conservation hors ligne");
  std::optional<AppError> failure;
  try {
    co_await download(app, root, file);
    // Tested again because a cancellation can arrive once the transfer has ended.
    if (CANCEL.load()) throw invalid(std::string(cancelled_message));
    // The epoch is compared besides the id and root: if it moved, the result is refused even when
    // the same user and profile are back.
    if (account::EPOCH.load() != epoch || user(state, false).id != user_id || account::root(app) != root)
      throw invalid(std::string(changed));
    // The object is located and hashed anew, so the answer rests on what the store now holds, not
    // on the transfer having returned.
    const KeptObject downloaded = located(state, objects, id);
    bytes = co_await shell::blocking(app.runtime(), [&downloaded, read] { return checked(downloaded, read); });
    set_progress("PDF vérifié et disponible hors ligne", file.size, file.size);
  } catch (const AppError& error) {
    failure = error;
  }
  if (!failure) co_return bytes;
  set_progress(failure->message(), 0, 0);
  throw *failure;
}

}  // namespace

// Checks run from the general to the particular: a catalogue exists, is fresh, lists the file, and
// agrees with the local row.
reference_protocol::File descriptor(const sqlite::Connection& db, std::string_view id, const common::Timestamp& now) {
  const std::optional<reference_protocol::Catalog> catalog = store::installed(db);
  if (!catalog) throw AppError::validation("Mettez à jour le catalogue avant de télécharger ce PDF.");
  if (!catalog->fresh(now, std::nullopt))
    throw AppError::validation(
        "Mettez à jour le catalogue avant de télécharger ce PDF. Les copies déjà disponibles restent consultables.");
  const reference_protocol::File* found = nullptr;
  for (const reference_protocol::File& file : catalog->files())
    if ("official-" + file.id == id) {
      found = &file;
      break;
    }
  if (!found)
    throw AppError::validation("Ce fichier n’appartient pas au catalogue officiel installé. Restaurez la copie locale "
                               "ou mettez le catalogue à jour.");
  std::string recorded;
  try {
    sqlite::Statement row = db.prepare("SELECT sha256 FROM reference_files WHERE id=?1");
    row.bind(1, id);
    // A listed file without a local row is raised as a SQLite error, so the catch below converts
    // it like any other database failure.
    if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no reference_files row for a catalogue file");
    recorded = row.column_text(0);
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
  // A kept copy is verified against the recorded digest, so fetching a file with another one could
  // not succeed.
  if (recorded != found->sha256) throw AppError::validation("Empreinte différente du catalogue signé. Téléchargement refusé.");
  return *found;
}

// The id is taken by value: the coroutine may outlive the caller's string.
asio::awaitable<void> ensure_pdf(shell::App& app, std::string id) { co_await ensure(app, std::move(id), false); }

asio::awaitable<std::vector<std::uint8_t>> ensured_bytes(shell::App& app, std::string id) {
  std::optional<Bytes> bytes = co_await ensure(app, std::move(id), true);
  // Dereferencing relies on read being true, for which checked returns bytes or throws.
  co_return std::move(*bytes);
}

}  // namespace references::remote::demand
