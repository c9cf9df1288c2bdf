// management_ocr: one version of a management document read by the
// documentary service's OCR. The store is held to check the user, the
// document and its file, then released for the request; the answer is
// written back under the store again, on the document as it then stands,
// in one transaction: the text extract as a Markdown file of the project,
// the date and indice the annotation gives, and the annotation itself.
#include "management/ocr.hpp"
#include "management/store.hpp"

#include "cloud/access.hpp"
#include "journal/business_sync.hpp"
#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "projects/projects.hpp"
#include "references/remote/transfer.hpp"
#include "shell/blocking.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <string>
#include <vector>

namespace commands::management {
using namespace ::management;
namespace {

using domain::AppError;

// What the request needs, read under the store.
struct Prepared {
  std::string project_id;
  std::string body;
  std::string kind;
};

Prepared prepare(shell::Store& store, bool administrator, std::string_view id, std::string_view version_id) {
  const domain::User user = security::current(store);
  if (user.role == domain::Role::reader) throw AppError::forbidden(std::string(reader_refused));
  const sqlite::Connection& db = store.connection;
  const std::int64_t now = store.clock().unix_seconds();
  StoredDocument stored = load(db, id, now);
  project_access::require_manager(db, stored.project_id, administrator, now);
  const std::optional<std::string> organization = journal::bound_organization(db);
  if (!organization)
    throw AppError::validation(
        "L’OCR Mistral passe par la plateforme : reliez ce poste à votre compte Corvantile Studio.");
  const DocumentVersion& version = version_of(stored.document, version_id);
  const sqlite::Blob bytes = stored_file(db, stored.project_id, version.hash).bytes;
  if (bytes.size() > max_file_bytes)
    throw AppError::validation("Le fichier dépasse 45 Mo : l’OCR n’est pas possible.");
  std::string kind = reading_kind(stored.document.section);
  std::string body = ocr_body({bytes, kind, mime_of(version.kind), version.name, *organization, stored.project_id});
  return Prepared{std::move(stored.project_id), std::move(body), std::move(kind)};
}

// The answer of the service, read as the management OCR reads it.
OcrAnswer read_by_service(shell::App& app, std::string body) {
  const auto [token, proof] = cloud::access_token(app);
  const auto client = ::references::remote::transfer::ocr_client_with_proof(
      account::service(app), proof.empty() ? std::nullopt : std::optional(proof));
  net::HttpRequest request = ::references::remote::transfer::request(client, "POST", "/v1/management/ocr", token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);
  net::HttpAnswer answer;
  try {
    answer = ::references::remote::transfer::bounded(client, std::move(request), max_ocr_answer_bytes);
  } catch (const net::HttpFailure&) {
    throw AppError::validation("OCR indisponible : une connexion à la plateforme est nécessaire.");
  }
  if (answer.status < 200 || answer.status > 299)
    throw AppError::validation("OCR (HTTP " + std::to_string(answer.status) + ") : " +
                               std::string(status_reason(answer.status)));
  try {
    return ocr_answer(answer.body);
  } catch (const std::invalid_argument&) {
    throw AppError::validation("Réponse OCR invalide.");
  }
}

asio::awaitable<DocumentView> management_ocr(shell::App& app, std::string id, std::string version_id) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  const bool administrator = projects::signed_in_administrator(*state);
  Prepared prepared =
      doors::locked(*state, [&](shell::Store& store) { return prepare(store, administrator, id, version_id); });
  // Captured by reference: an init-capture in a co_await operand is freed twice by GCC 12.
  const OcrAnswer read =
      co_await shell::blocking(app.runtime(), [&app, &prepared] { return read_by_service(app, std::move(prepared.body)); });
  co_return doors::locked(*state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    return write_reading(store.connection, {user, administrator, store.clock().unix_seconds()}, id, version_id,
                         prepared.kind, read);
  });
}

}  // namespace
}  // namespace commands::management

namespace commands {

void register_management_ocr(shell::Registry& registry) {
  registry.serve("management_ocr", &management::management_ocr);
}

}  // namespace commands
