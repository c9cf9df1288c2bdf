// The battery tests' store: the list, the save and the deletion on the
// project documents' save road, the permanent deletion, the received
// versions and the stored document's reading and file name.
#include "decharges_batterie/decharges_batterie.hpp"

#include "common/date.hpp"
#include "common/uuid.hpp"
#include "database/stamps.hpp"
#include "doors/file_names.hpp"
#include "domain/app_error.hpp"
#include "journal/business_sync.hpp"
#include "journal/erase.hpp"
#include "project_documents/project_documents.hpp"
#include "sync_protocol/fiche_maintenance.hpp"

#include <algorithm>
#include <vector>

namespace decharges_batterie {
namespace {

using domain::AppError;
using nlohmann::json;
using sync_protocol::battery_test::BatteryTest;

constexpr project_documents::Table table{"battery_tests", "", "test_date", "battery_test", "battery_test",
                                         "Essai de décharge local illisible."};

// The checks of a proposed document before anything is read, in order.
void check_document(const json& doc) {
  if (!doc.is_object()) throw AppError::validation("Essai de décharge invalide.");
  const auto date = doc.find("date");
  // get_ptr gives null for a member that is not a string, so a missing date and a numeric one both
  // reach parse_date as empty text instead of raising a JSON type error.
  const std::string* date_text = date == doc.end() ? nullptr : date->get_ptr<const std::string*>();
  if (!common::parse_date(date_text == nullptr ? std::string_view() : std::string_view(*date_text)))
    throw AppError::validation("Date de l’essai invalide.");
  const auto logo = doc.find("logoHash");
  // A missing logo is passed as a null pointer, an explicit JSON null as a pointer to that value,
  // so logo_ok can tell the two apart.
  if (!sync_protocol::fiche_maintenance::logo_ok(logo == doc.end() ? nullptr : &*logo))
    throw AppError::validation("Logo de l’essai invalide.");
  const auto recordings = doc.find("enregistrements");
  // The member may be absent, but when present it must be an array: an explicit null is refused
  // too.
  if (recordings != doc.end() &&
      (!recordings->is_array() || recordings->size() > sync_protocol::battery_test::max_recordings))
    throw AppError::validation("Dix enregistrements du banc au plus par essai.");
}

// The authors of the stored test's creation, {createdBy, createdAt} (null
// where the document has none), once the row is checked against the
// revision read. SQLite's JSON functions take them out of the payload, so the
// stored document is not read whole; the payload is read twice (checked,
// then both members taken in one array) and parsed once.
json stored_authors(const sqlite::Connection& db, std::string_view project_id, std::string_view id,
                    std::int64_t expected_revision, std::string_view stale_message) {
  // json_extract raises an SQL error on malformed text, so the CASE yields NULL instead, which is
  // reported below as an unreadable test. With two paths it returns one JSON array and puts null
  // for a missing member, for example ["A",null], so both positions exist for the at() calls.
  const std::optional<project_documents::Stored> stored = project_documents::stored(
      db, table, id, false,
      "CASE WHEN json_valid(payload) THEN json_extract(payload,'$.createdBy','$.createdAt') END");
  // The order decides the message: a row that is both stale and unreadable is reported as stale.
  if (!stored) throw AppError::validation("Essai de décharge introuvable.");
  if (stored->project_id != project_id) throw AppError::validation("Essai de décharge d’un autre chantier.");
  if (stored->revision != expected_revision) throw AppError::validation(std::string(stale_message));
  if (!stored->read) throw AppError::validation("Essai de décharge local illisible.");
  const json authors = decode(*stored->read);
  return json{{"createdBy", authors.at(0)}, {"createdAt", authors.at(1)}};
}

}  // namespace

AppError test_too_large() { return AppError::validation("Essai de décharge trop volumineux."); }

json list(const sqlite::Connection& db, std::string_view project_id, const domain::User& user) {
  return project_documents::listing(db, table, project_id, user);
}

Saved save(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
           const std::optional<std::string>& id, std::int64_t expected_revision, json doc, bool local_only) {
  const std::string stamp = database::rfc3339_utc_now();
  const std::string author = domain::author_label(user);
  check_document(doc);

  // Opened before the stored row is read, so the revision check and the write that relies on it
  // share one transaction. Any throw below leaves before commit().
  sqlite::Transaction transaction(db);
  std::string test_id;
  if (!id) {
    // A new test is inserted; a revision read for it names nothing stored.
    if (expected_revision > 0) throw AppError::validation("Essai de décharge introuvable.");
    test_id = common::Uuid::v4().to_string();
    project_documents::stamp(doc, nullptr, author, stamp);
  } else {
    test_id = *id;
    const json created = stored_authors(db, project_id, test_id, expected_revision,
                                        "L’essai a été modifié ailleurs : rechargez-le avant de continuer.");
    project_documents::stamp(doc, &created, author, stamp);
  }

  // Serialised after stamping, so the size limit counts the author members too, and the text
  // measured is the very text stored and returned. It must also precede the move of `doc` below.
  std::string payload = project_documents::compact(doc, "Essai de décharge invalide pour la synchronisation.");
  if (payload.size() > sync_protocol::battery_test::max_document_bytes)
    throw test_too_large();
  // The record takes the document over (no copy of its tree).
  BatteryTest record{std::move(doc), false};
  if (!record.valid()) throw AppError::validation("Essai de décharge invalide pour la synchronisation.");

  // A new test expected at 0 is inserted at revision 1; a stored one at 4 is updated to 5. The
  // last argument of the write tells the two cases apart.
  const std::int64_t revision = expected_revision + 1;
  // This refers into `record`, so it has to be used before `record` is moved into the journal.
  const std::string& date = record.doc["date"].get_ref<const std::string&>();
  project_documents::write(db, table, {test_id, project_id, "", date, revision, payload, stamp}, expected_revision > 0);
  // A local-only save still writes the row, raises the revision and leaves an audit event; only
  // the operation is skipped. The hold list is not touched here: hold_sync is a separate call.
  if (!local_only) journal::battery_test(db, project_id, test_id, std::move(record));
  project_documents::audit(db, table, user.id, "save", test_id);
  transaction.commit();
  return {std::move(test_id), revision, std::move(payload)};
}

void remove(sqlite::Connection& db, const domain::User& user, std::string_view project_id, std::string_view id,
            std::int64_t expected_revision) {
  // Called for its checks alone, the authors being dropped. A test whose payload is not valid JSON
  // is therefore refused here as well.
  stored_authors(db, project_id, id, expected_revision,
                 "L’essai a été modifié ailleurs : rechargez-le avant de le supprimer.");
  sqlite::Transaction transaction(db);
  journal::battery_test(db, project_id, id, BatteryTest{nullptr, true});
  // Follows the queued deletion, which carries no document, only the deleted flag. The cleanup
  // spares pending and blocked operations.
  purge_local(db, project_id, id);
  project_documents::audit(db, table, user.id, "delete", id);
  transaction.commit();
}

// Opens no transaction of its own: remove() runs it inside one, and any other caller needs one too
// if the steps are to succeed or fail together.
void purge_local(sqlite::Connection& db, std::string_view project_id, std::string_view id) {
  // OR IGNORE lets a repeated purge pass and keeps the first purge's time.
  db.execute("INSERT OR IGNORE INTO battery_test_purges(id,project_id,purged_at) VALUES(?1,?2,?3)", id, project_id,
             database::rfc3339_utc_now());
  db.execute("DELETE FROM battery_tests WHERE id=?1", id);
  journal::erase_base(db, "battery_test", id);
  journal::erase_conflicts(db, "battery_test", id);
  // The settled operations, but those that a pending or blocked one waits for
  // and an accepted deletion with what it depends on: a reconciliation after
  // a restoration that lost them sends them again.
  constexpr std::string_view settled =
      "SELECT operation_id FROM sync_outbox WHERE kind='battery_test' AND entity_id=?1 "
      "AND status NOT IN('pending','blocked') AND NOT (status='accepted' AND "
      "json_extract(request_json,'$.payload.data.deleted') IS 1) "
      "AND operation_id NOT IN(SELECT json_extract(request_json,'$.dependency') "
      "FROM sync_outbox WHERE status IN('pending','blocked') AND json_extract(request_json,'$.dependency') IS NOT NULL) "
      "AND operation_id NOT IN(WITH RECURSIVE needed(id) AS (SELECT json_extract(request_json,'$.dependency') FROM "
      "sync_outbox WHERE kind='battery_test' AND entity_id=?1 AND status='accepted' AND "
      "json_extract(request_json,'$.payload.data.deleted') IS 1 UNION SELECT json_extract(n.request_json,"
      "'$.dependency') FROM sync_outbox n JOIN needed ON n.operation_id=needed.id) "
      "SELECT id FROM needed WHERE id IS NOT NULL)";
  // Suppose save A, save B depending on A, and deletion D depending on B are all accepted: D is
  // excluded by its status and deleted flag, B and A by the recursive walk, so all three stay. The
  // NOT NULL filters are essential, since NOT IN over a list holding a NULL is never true and
  // nothing would be erased. UNION drops repeated ids, so the walk ends even on a dependency
  // cycle. The search for waiting operations covers the whole outbox, not just this test's.
  journal::erase_operations(db, settled, id);
}

// Only the row goes: the synchronisation base, conflicts and operations that purge_local clears
// are left in place.
void erase_local(sqlite::Connection& db, std::string_view id) {
  db.execute("DELETE FROM battery_tests WHERE id=?1", id);
}

// materialize ignores a non-deleted version while the purge row exists, so this has to run before
// the returning version is written.
void unpurge(sqlite::Connection& db, std::string_view id) {
  db.execute_cached("DELETE FROM battery_test_purges WHERE id=?1", id);
}

bool purged(const sqlite::Connection& db, std::string_view id) {
  return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM battery_test_purges WHERE id=?1)", id) != 0;
}

void materialize(sqlite::Connection& db, const sync_protocol::State& state, const BatteryTest& test) {
  const std::string id = state.entity_id.to_string();
  const std::string project_id = state.project_id.to_string();
  // Handled before the purge check, so a deletion received again repeats the cleanup. The check
  // that follows precedes validation, so an invalid version of a purged test is ignored rather
  // than reported.
  if (test.deleted) return purge_local(db, project_id, id);
  if (purged(db, id)) return;
  if (!test.valid()) throw AppError::validation("Essai de décharge reçu invalide.");
  const std::string payload = project_documents::compact(test.doc, "Essai invalide");
  // A first reception is stored at revision 1. Over a local row at revision 4 it gives 5, so an
  // edit begun at 4 then fails the revision check in save() instead of overwriting the received
  // text.
  db.execute_cached(
      "INSERT INTO battery_tests(id,project_id,test_date,revision,payload,updated_at) VALUES(?1,?2,?3,1,?4,?5) "
      "ON CONFLICT(id) DO UPDATE SET test_date=excluded.test_date,revision=battery_tests.revision+1,"
      "payload=excluded.payload,updated_at=excluded.updated_at",
      id, project_id, test.doc["date"].get_ref<const std::string&>(), payload, state.accepted_at);
}

std::string file_name(std::string_view hint) { return doors::file_names::pdf_file_name(hint, "Essai de décharge"); }

json decode(std::string_view payload) {
  return project_documents::decode(payload, "Essai de décharge local illisible.");
}

// With the purge rows gone, purged() answers false for these tests and no longer stops materialize
// from inserting them.
void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM battery_tests WHERE project_id=?1", project_id);
  db.execute("DELETE FROM battery_test_purges WHERE project_id=?1", project_id);
}

}  // namespace decharges_batterie
