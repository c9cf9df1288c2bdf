// The battery test commands: battery_test_list, battery_test_save,
// battery_test_delete and battery_test_save_file. Each enters through the
// store gate and the session check; the area's store writes a save or a
// deletion in one transaction, so a failure leaves nothing behind and the
// hold list unchanged.
#include "decharges_batterie/decharges_batterie.hpp"

#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "doors/save_file.hpp"
#include "project_documents/project_documents.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

namespace commands::decharges_batterie {
namespace {

using nlohmann::json;

json battery_test_list(shell::AppState& state, std::string project_id) {
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    project_access::require(store.connection, project_id, store.clock().unix_seconds());
    return ::decharges_batterie::list(store.connection, project_id, user);
  });
}

// The answer {doc, id, revision} is written around the stored payload, which
// is the document's text as the answer would write it.
shell::WrittenJson battery_test_save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
                                     std::int64_t expected_revision, json doc, std::optional<bool> local_only_argument) {
  const bool local_only = local_only_argument.value_or(false);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = project_documents::writer(store, project_id);
    const ::decharges_batterie::Saved saved = ::decharges_batterie::save(store.connection, user, project_id, id, expected_revision, std::move(doc), local_only);
    ::decharges_batterie::hold_sync(saved.id, local_only);
    shell::WrittenJson answer;
    std::string& text = answer.text;
    const std::string id_text = json(saved.id).dump();
    text.reserve(saved.payload.size() + id_text.size() + 48);
    text.append("{\"doc\":").append(saved.payload).append(",\"id\":").append(id_text);
    text.append(",\"revision\":").append(std::to_string(saved.revision)).append("}");
    return answer;
  });
}

void battery_test_delete(shell::AppState& state, std::string project_id, std::string id,
                         std::int64_t expected_revision) {
  doors::locked(state, [&](shell::Store& store) {
    const domain::User user = project_documents::writer(store, project_id);
    ::decharges_batterie::remove(store.connection, user, project_id, id, expected_revision);
  });
}

asio::awaitable<std::optional<std::string>> battery_test_save_file(shell::App& app, std::string project_id,
                                                                   shell::Bytes bytes, std::string file_name_hint) {
  co_return co_await doors::save_file::save_project_pdf(app, project_id, std::move(bytes), "PDF de l’essai invalide.",
                                                 "Enregistrer l’essai de décharge", ::decharges_batterie::file_name(file_name_hint));
}

}  // namespace

}  // namespace commands::decharges_batterie

namespace commands {

void register_battery_tests(shell::Registry& registry) {
  registry.serve("battery_test_list", &decharges_batterie::battery_test_list);
  registry.serve("battery_test_save", &decharges_batterie::battery_test_save, {},
                 {{"doc", shell::compact_within(sync_protocol::battery_test::max_document_bytes),
                   ::decharges_batterie::test_too_large()}});
  registry.serve("battery_test_delete", &decharges_batterie::battery_test_delete);
  registry.serve("battery_test_save_file", &decharges_batterie::battery_test_save_file);
}

}  // namespace commands
