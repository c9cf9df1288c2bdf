// The battery test commands: battery_test_list, battery_test_save,
// battery_test_delete and battery_test_save_file. Each enters through the
// store gate and the session check; a save or a deletion writes its row, its
// operation and its audit event in one transaction, so a failure leaves
// nothing behind and the hold list unchanged.
#include "decharges_batterie/decharges_batterie.hpp"

#include "journal/business_sync.hpp"
#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "doors/save_file.hpp"
#include "common/date.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "project_documents/project_documents.hpp"
#include "domain/app_error.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"
#include "sync_protocol/fiche_maintenance.hpp"

#include <vector>

namespace commands::decharges_batterie {
namespace {

using domain::AppError;
using nlohmann::json;
using sync_protocol::battery_test::BatteryTest;

// The checks of a proposed document before anything is read, in order.
void check_document(const json& doc) {
  if (!doc.is_object()) throw AppError::validation("Essai de décharge invalide.");
  const auto date = doc.find("date");
  const std::string* date_text = date == doc.end() ? nullptr : date->get_ptr<const std::string*>();
  if (!common::parse_date(date_text == nullptr ? std::string_view() : std::string_view(*date_text)))
    throw AppError::validation("Date de l’essai invalide.");
  const auto logo = doc.find("logoHash");
  if (!sync_protocol::fiche_maintenance::logo_ok(logo == doc.end() ? nullptr : &*logo))
    throw AppError::validation("Logo de l’essai invalide.");
  const auto recordings = doc.find("enregistrements");
  if (recordings != doc.end() &&
      (!recordings->is_array() || recordings->size() > sync_protocol::battery_test::max_recordings))
    throw AppError::validation("Dix enregistrements du banc au plus par essai.");
}

// The stored row of `id` in `project_id`, checked against the revision read:
// its revision and the authors of its creation. SQLite's JSON functions take
// them out of the payload, so the stored document is not read whole; the
// payload is read twice (checked, then both members taken in one array) and
// parsed once.
struct StoredTest {
  std::int64_t revision = 0;
  json created;  // {createdBy, createdAt}, null where the document has none
};

StoredTest stored_test(const sqlite::Connection& db, std::string_view project_id, std::string_view id,
                       std::int64_t expected_revision, std::string_view stale_message) {
  sqlite::Statement row = db.prepare(
      "SELECT project_id,revision,"
      "CASE WHEN json_valid(payload) THEN json_extract(payload,'$.createdBy','$.createdAt') END "
      "FROM battery_tests WHERE id=?1");
  row.bind(1, id);
  if (!row.step()) throw AppError::validation("Essai de décharge introuvable.");
  if (row.column_text(0) != project_id) throw AppError::validation("Essai de décharge d’un autre chantier.");
  if (row.column_int(1) != expected_revision) throw AppError::validation(std::string(stale_message));
  if (row.is_null(2)) throw AppError::validation("Essai de décharge local illisible.");
  const json authors = decode(row.column_text(2));
  return {row.column_int(1), json{{"createdBy", authors.at(0)}, {"createdAt", authors.at(1)}}};
}

json battery_test_list(shell::AppState& state, std::string project_id) {
  return locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const sqlite::Connection& db = store.connection;
    project_access::require(db, project_id, store.clock().unix_seconds());
    return project_documents::listing(db,
                                      "SELECT id,revision,payload FROM battery_tests WHERE project_id=?1 "
                                      "ORDER BY test_date DESC, updated_at DESC",
                                      project_id, user, "Essai de décharge local illisible.");
  });
}

// The answer {doc, id, revision} is written around the stored payload, which
// is the document's text as the answer would write it.
shell::WrittenJson battery_test_save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
                                     std::int64_t expected_revision, json doc, std::optional<bool> local_only_argument) {
  const bool local_only = local_only_argument.value_or(false);
  return locked(state, [&](shell::Store& store) {
    const domain::User user = project_documents::writer(store, project_id);
    sqlite::Connection& db = store.connection;
    const std::string stamp = database::rfc3339_utc_now();
    const std::string author = domain::author_label(user);
    check_document(doc);

    sqlite::Transaction transaction(db);
    std::string test_id;
    if (!id) {
      // A new test is inserted; a revision read for it names nothing stored.
      if (expected_revision > 0) throw AppError::validation("Essai de décharge introuvable.");
      test_id = common::Uuid::v4().to_string();
      project_documents::stamp(doc, nullptr, author, stamp);
    } else {
      test_id = *id;
      const StoredTest stored = stored_test(db, project_id, test_id, expected_revision,
                                            "L’essai a été modifié ailleurs : rechargez-le avant de continuer.");
      project_documents::stamp(doc, &stored.created, author, stamp);
    }

    std::string payload;
    try {
      payload = project_documents::compact(doc);
    } catch (const json::exception&) {
      throw AppError::validation("Essai de décharge invalide pour la synchronisation.");
    }
    if (payload.size() > sync_protocol::battery_test::max_document_bytes)
      throw AppError::validation("Essai de décharge trop volumineux.");
    // The record takes the document over (no copy of its tree); the answer
    // gives it back.
    BatteryTest record{std::move(doc), false};
    if (!record.valid()) throw AppError::validation("Essai de décharge invalide pour la synchronisation.");

    const std::int64_t revision = expected_revision + 1;
    const std::string& date = record.doc["date"].get_ref<const std::string&>();
    if (expected_revision > 0) {
      db.execute("UPDATE battery_tests SET test_date=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5", date,
                 revision, payload, stamp, test_id);
    } else {
      db.execute(
          "INSERT INTO battery_tests(id,project_id,test_date,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5,?6)",
          test_id, project_id, date, revision, payload, stamp);
    }
    if (!local_only) business_sync::battery_test(db, project_id, test_id, std::move(record));
    database::audit(db, user.id, "battery_test.save", "battery_test", test_id);
    transaction.commit();
    hold_sync(test_id, local_only);
    shell::WrittenJson answer;
    std::string& text = answer.text;
    const std::string id_text = json(test_id).dump();
    text.reserve(payload.size() + id_text.size() + 48);
    text.append("{\"doc\":").append(payload).append(",\"id\":").append(id_text);
    text.append(",\"revision\":").append(std::to_string(revision)).append("}");
    return answer;
  });
}

void battery_test_delete(shell::AppState& state, std::string project_id, std::string id,
                         std::int64_t expected_revision) {
  locked(state, [&](shell::Store& store) {
    const domain::User user = project_documents::writer(store, project_id);
    sqlite::Connection& db = store.connection;
    stored_test(db, project_id, id, expected_revision,
                "L’essai a été modifié ailleurs : rechargez-le avant de le supprimer.");
    sqlite::Transaction transaction(db);
    business_sync::battery_test(db, project_id, id, BatteryTest{nullptr, true});
    purge_local(db, project_id, id);
    database::audit(db, user.id, "battery_test.delete", "battery_test", id);
    transaction.commit();
  });
}

asio::awaitable<std::optional<std::string>> battery_test_save_file(shell::App& app, std::string project_id,
                                                                   shell::Bytes bytes, std::string file_name_hint) {
  co_return co_await save_file::save_project_pdf(app, project_id, std::move(bytes), "PDF de l’essai invalide.",
                                                 "Enregistrer l’essai de décharge", file_name(file_name_hint));
}

}  // namespace

}  // namespace commands::decharges_batterie

namespace commands {

void register_battery_tests(shell::Registry& registry) {
  registry.serve("battery_test_list", &decharges_batterie::battery_test_list);
  registry.serve("battery_test_save", &decharges_batterie::battery_test_save);
  registry.serve("battery_test_delete", &decharges_batterie::battery_test_delete);
  registry.serve("battery_test_save_file", &decharges_batterie::battery_test_save_file);
}

}  // namespace commands
