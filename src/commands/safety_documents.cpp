// The safety document commands: safety_list, safety_save, safety_delete and
// safety_save_pdf. The table commands hold the store from the gate to their
// end; the area's store writes a save or a deletion and its audit event in
// one transaction, so a failure leaves nothing behind.
#include "safety_documents/safety_documents.hpp"

#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "doors/save_file.hpp"
#include "project_documents/project_documents.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

namespace commands::safety_documents {
namespace {

using nlohmann::json;

// 40 × 1,048,576 bytes, the limit for the PDF alone. The JSON document of safety_save has a limit
// of its own, set where the commands are registered.
constexpr std::size_t max_pdf_bytes = 41'943'040;

json safety_list(shell::AppState& state, std::string project_id) {
  return doors::locked(state, [&](shell::Store& store) {
    // The user is resolved first because list takes it beside the project.
    const domain::User user = security::current(store);
    // Nothing is returned that this code reads, so a refusal has to leave as an exception, before
    // list runs. Access is judged at the time of the store's own clock.
    project_access::require(store.connection, project_id, store.clock().unix_seconds());
    return ::safety_documents::list(store.connection, project_id, user);
  });
}

json safety_save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
                 std::int64_t expected_revision, json doc) {
  return doors::locked(state, [&](shell::Store& store) {
    // One call stands for the two checks of safety_list and yields the user in whose name the
    // write is made. It runs under the same hold of the store as the write.
    const domain::User user = project_documents::writer(store, project_id);
    // The leading :: is needed: inside this namespace a plain safety_documents would find
    // commands::safety_documents, not the area's own code.
    return ::safety_documents::save(store.connection, user, project_id, id, expected_revision, std::move(doc));
  });
}

void safety_delete(shell::AppState& state, std::string project_id, std::string id, std::int64_t expected_revision) {
  doors::locked(state, [&](shell::Store& store) {
    const domain::User user = project_documents::writer(store, project_id);
    ::safety_documents::remove(store.connection, user, project_id, id, expected_revision);
  });
}

asio::awaitable<std::optional<std::string>> safety_save_pdf(shell::App& app, std::string project_id,
                                                            shell::Bytes pdf, std::string file_name) {
  // The bytes are moved along, since a copy could cost up to 40 MiB. The suggested name goes
  // through pdf_name first.
  co_return co_await doors::save_file::save_project_pdf(app, project_id, std::move(pdf), "PDF du document invalide.",
                                                 "Enregistrer le document de sécurité", ::safety_documents::pdf_name(file_name),
                                                 max_pdf_bytes);
}

}  // namespace
}  // namespace commands::safety_documents

namespace commands {

void register_safety_documents(shell::Registry& registry) {
  registry.serve("safety_list", &safety_documents::safety_list);
  // The limit applies to the compact form of doc, and document_too_large is the error given for
  // it.
  registry.serve("safety_save", &safety_documents::safety_save, {},
                 {{"doc", shell::compact_within(::safety_documents::max_document_bytes),
                   ::safety_documents::document_too_large()}});
  registry.serve("safety_delete", &safety_documents::safety_delete);
  registry.serve("safety_save_pdf", &safety_documents::safety_save_pdf);
}

}  // namespace commands
