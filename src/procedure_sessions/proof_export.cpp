/*
 * Drives one export as a coroutine: it captures the profile epoch and a snapshot, asks the service
 * for the PDF without holding the store, then checks both again before the save dialog. The same
 * check goes along as the `before_writing` hook of the save. Store reads and the request run as
 * blocking jobs, so the coroutine only waits on them and passes their values from one step to the
 * next.
 */
#include "procedure_sessions/proof_export.hpp"

#include "account/guard.hpp"
#include "net/http.hpp"
#include "doors/gate.hpp"
#include "doors/save_file.hpp"
#include "procedure_cache/demand/fetch.hpp"
#include "procedure_sessions/proof_answer.hpp"
#include "procedure_sessions/sessions.hpp"
#include "references/remote/transfer.hpp"
#include "shell/blocking.hpp"
#include "shell/security_session.hpp"

namespace procedure_sessions {
namespace {

using domain::AppError;
namespace demand = procedure_cache::demand;
namespace transfer = references::remote::transfer;

constexpr std::string_view export_path = "/v1/procedure-sessions/export";

/// The snapshot read under the store, the signed-in session checked.
Snapshot take_snapshot(shell::App& app, const std::string& id, std::int64_t expected_revision) {
  // The session check and the snapshot share one hold of the store, so both describe the same
  // state; the result leaves by value.
  return doors::locked(demand::state_of(app), [&](shell::Store& store) {
    security::current(store);
    return export_snapshot(store.connection, id, expected_revision, store.clock().unix_seconds());
  });
}

/// The profile and the session must be as they were when the export began.
void require_unchanged(shell::App& app, const std::string& id, std::int64_t expected_revision, std::uint64_t epoch,
                       const Snapshot& captured) {
  // The epoch comes first, so a changed profile is refused without taking the store. A moved local
  // revision or a newly queued operation already throws inside `take_snapshot`, with that
  // function's own message.
  if (account::EPOCH.load() != epoch || take_snapshot(app, id, expected_revision) != captured)
    throw AppError::validation("Dossier ou profil changé ; export annulé.");
}

/// One POST, no retry: the answer's body within max_proof_answer.
std::string ask_proof(const demand::Connection& connection, const std::string& id, const Snapshot& snapshot) {
  net::HttpRequest request = transfer::request(connection.client, "POST", export_path, connection.token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = export_request(id, snapshot);
  net::HttpAnswer answer;
  try {
    answer = transfer::bounded(connection.client, std::move(request), max_proof_answer);
  } catch (const net::HttpFailure&) {
    throw AppError::validation("Export indisponible : une connexion au serveur est nécessaire.");
  }
  if (answer.status < 200 || answer.status > 299)
    throw AppError::validation("Export refusé ou indisponible. Synchronisez le dossier et vérifiez vos droits.");
  // A member is not moved implicitly on return, so without `std::move` a body of up to 180 MiB
  // would be copied.
  return std::move(answer.body);
}

}  // namespace

asio::awaitable<std::optional<std::string>> export_proof(shell::App& app, std::string id,
                                                         std::int64_t expected_revision) {
  // Read before the snapshot, so that a profile change during the snapshot read is noticed too.
  const std::uint64_t epoch = account::EPOCH.load();
  const Snapshot snapshot =
      co_await shell::blocking(app.runtime(), [&] { return take_snapshot(app, id, expected_revision); });
  const demand::Connection connection = co_await demand::connect(app, demand::Policy::long_request);
  std::vector<std::uint8_t> pdf = co_await shell::blocking(app.runtime(), [&] {
    return proof_pdf(ask_proof(connection, id, snapshot), snapshot.base_revision);
  });

  // Captures the coroutine's own locals by reference; this holds because both uses are awaited
  // before the coroutine returns.
  auto unchanged = [&app, &id, expected_revision, epoch, &snapshot] {
    require_unchanged(app, id, expected_revision, epoch, snapshot);
  };
  // Refuses a stale export before the user is asked for a path.
  co_await shell::blocking(app.runtime(), unchanged);
  shell::SaveDialog dialog{"Exporter le dossier de preuves", "Document PDF", {"pdf"}, "Dossier-" + id + ".pdf"};
  doors::save_file::Refusals refusals{.invalid_path = "Chemin d’export invalide.",
                                         .extension = "pdf",
                                         .wrong_extension = "Le fichier doit se terminer par .pdf.",
                                         .no_folder = "Dossier de destination invalide.",
                                         .write_failure = "Écriture du dossier impossible.",
                                         .rename_failure = "Enregistrement du dossier impossible.",
                                         .interrupted = "Export interrompu.",
                                         .before_writing = unchanged};
  co_return co_await doors::save_file::save_as(app, std::move(dialog), std::move(pdf), std::move(refusals));
}

}  // namespace procedure_sessions
