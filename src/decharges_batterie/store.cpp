// The battery tests' store beside their commands: the permanent deletion,
// the received versions and the stored document's reading and file name.
#include "decharges_batterie/decharges_batterie.hpp"

#include "database/stamps.hpp"
#include "doors/file_names.hpp"
#include "domain/app_error.hpp"
#include "project_documents/project_documents.hpp"

#include <algorithm>
#include <vector>

namespace commands::decharges_batterie {
namespace {

using domain::AppError;
using nlohmann::json;
using sync_protocol::battery_test::BatteryTest;

}  // namespace

void purge_local(sqlite::Connection& db, std::string_view project_id, std::string_view id) {
  db.execute("INSERT OR IGNORE INTO battery_test_purges(id,project_id,purged_at) VALUES(?1,?2,?3)", id, project_id,
             database::rfc3339_utc_now());
  db.execute("DELETE FROM battery_tests WHERE id=?1", id);
  db.execute("DELETE FROM sync_bases WHERE kind='battery_test' AND entity_id=?1", id);
  db.execute("DELETE FROM sync_conflicts WHERE entity_id=?1 AND json_extract(local_json,'$.payload.kind')='battery_test'",
             id);
  // The settled operations, but those that a pending or blocked one waits for.
  constexpr std::string_view settled =
      "(SELECT operation_id FROM sync_outbox WHERE kind='battery_test' AND entity_id=?1 "
      "AND status NOT IN('pending','blocked') AND operation_id NOT IN(SELECT json_extract(request_json,'$.dependency') "
      "FROM sync_outbox WHERE status IN('pending','blocked') AND json_extract(request_json,'$.dependency') IS NOT NULL))";
  for (const std::string_view table : {"sync_conflicts", "sync_receipt_history", "sync_outbox"})
    db.execute(std::string("DELETE FROM ") + std::string(table) + " WHERE operation_id IN" + std::string(settled), id);
}

bool purged(const sqlite::Connection& db, std::string_view id) {
  return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM battery_test_purges WHERE id=?1)", id) != 0;
}

void materialize(sqlite::Connection& db, const sync_protocol::State& state, const BatteryTest& test) {
  const std::string id = state.entity_id.to_string();
  const std::string project_id = state.project_id.to_string();
  if (test.deleted) return purge_local(db, project_id, id);
  if (purged(db, id)) return;
  if (!test.valid()) throw AppError::validation("Essai de décharge reçu invalide.");
  std::string payload;
  try {
    payload = project_documents::compact(test.doc);
  } catch (const json::exception&) {
    throw AppError::validation("Essai invalide");
  }
  db.execute_cached(
      "INSERT INTO battery_tests(id,project_id,test_date,revision,payload,updated_at) VALUES(?1,?2,?3,1,?4,?5) "
      "ON CONFLICT(id) DO UPDATE SET test_date=excluded.test_date,revision=battery_tests.revision+1,"
      "payload=excluded.payload,updated_at=excluded.updated_at",
      id, project_id, test.doc["date"].get_ref<const std::string&>(), payload, state.accepted_at);
}

std::string file_name(std::string_view hint) { return file_names::pdf_file_name(hint, "Essai de décharge"); }

json decode(std::string_view payload) {
  return project_documents::decode(payload, "Essai de décharge local illisible.");
}

}  // namespace commands::decharges_batterie
