// The builders of the sheet, cable and mission records: the entity each
// record travels under, the retirement of the entity's operations the server
// refused, the clearing of a deleted record's open conflicts, then the
// generic enqueue. A work sheet with a signed scan journals the scan's
// missing chunks before itself.
#include "journal/business_sync.hpp"
#include "journal/chunks.hpp"
#include "journal/guard.hpp"

#include "reference_protocol/fields.hpp"

#include <string>

namespace journal {
namespace {

namespace geo = sync_protocol::geo;

// The entity's earlier operations of `kind` the server refused, rejected or
// quarantined (the user acts again on the record kept here, and the new
// operation carries it whole), and for a deletion those in conflict, are
// superseded by the new one.
// The unsent operations waiting on those, directly or through others, go
// with them: nothing will ever accept what they wait on.
void retire_refused(sqlite::Connection& db, std::string_view entity_id, std::string_view kind, bool deletion) {
  // The walk starts from the refused rows and follows dependencies downwards: with A rejected, B
  // pending on A and C blocked on B, all three are superseded. UNION drops ids already found, so
  // even a circular dependency ends the recursion. When ?3 is 0, rows in conflict are left out,
  // and so are those waiting only on them.
  db.execute_cached(
      "WITH RECURSIVE retired(id) AS (SELECT operation_id FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND "
      "(status IN('rejected','quarantined') OR (?3 AND status='conflict')) UNION SELECT o.operation_id FROM "
      "sync_outbox o JOIN retired r ON json_extract(o.request_json,'$.dependency')=r.id WHERE "
      "o.entity_id=?1 AND o.kind=?2 AND o.status IN('pending','blocked')) "
      "UPDATE sync_outbox SET status='superseded' WHERE operation_id IN(SELECT id FROM retired)",
      entity_id, kind, deletion ? 1 : 0);
}

// Retirement, then for a deletion the entity's open conflicts of the kind.
void settle_earlier(sqlite::Connection& db, std::string_view entity_id, std::string_view kind, bool deletion) {
  retire_refused(db, entity_id, kind, deletion);
  // A plain save leaves the open conflicts for the user to resolve.
  if (!deletion) return;
  // Resolved conflicts stay, as do open ones whose local payload is of another kind under the same
  // entity id.
  db.execute(
      "DELETE FROM sync_conflicts WHERE entity_id=?1 AND resolved_by IS NULL AND "
      "json_extract(local_json,'$.payload.kind')=?2",
      entity_id, kind);
}

// The builders of records carrying a deletion mark.
void journal_record(sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
                    sync_protocol::Payload payload, bool deletion) {
  if (!bound(db)) return;
  storage_guard([&] {
    // The payload's kind is needed here, so the payload is moved only in the call after this one.
    settle_earlier(db, entity_id, payload.kind(), deletion);
    enqueue_after(db, project_id, entity_id, std::move(payload));
  });
}

// The builders of a project's settings, under `entity_of` the project.
void journal_settings(sqlite::Connection& db, std::string_view project_id, sync_protocol::Payload payload,
                      common::Uuid (*entity_of)(const common::Uuid&)) {
  if (!bound(db)) return;
  // The settings travel under an id derived from the project's, so their operations and bases are
  // not mixed up with those looked up by the project's own id.
  const std::string entity = entity_of(uuid(project_id)).to_string();
  storage_guard([&] {
    // Deletion is fixed at false: settings in conflict are not retired, and their open conflicts
    // are not cleared.
    retire_refused(db, entity, payload.kind(), false);
    enqueue_after(db, project_id, entity, std::move(payload));
  });
}

// XORs the project id byte by byte with the text, so one project and one text give the same id
// every time. With a first project byte of 0x10, 'm' (0x6d) gives 0x7d and 'c' (0x63) gives 0x73.
// The text must have at least as many characters as the id has bytes, since the index is not
// checked against its length.
common::Uuid xor_with(const common::Uuid& project, std::string_view sixteen) {
  common::Uuid::Bytes bytes = project.bytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= static_cast<std::uint8_t>(sixteen[i]);
  return common::Uuid(bytes);
}

}  // namespace

void fiche_travail(sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id,
                   const sync_protocol::fiche_travail::FicheTravail& sheet) {
  if (!bound(db)) return;
  storage_guard([&] {
    settle_earlier(db, sheet_id, "fiche_travail", sheet.deleted);
    const auto source = sync_protocol::fiche_travail::scan_source(sheet.doc);
    // Without a signed scan there are no chunks to wait for, and the sheet goes through the
    // generic enqueue.
    if (!source) {
      enqueue_after(db, project_id, sheet_id, sheet);
      return;
    }
    const std::string source_id = source->to_string();
    sqlite::Statement row = db.prepare("SELECT name,sha256,kind,bytes FROM geo_sources WHERE project_id=?1 AND id=?2");
    row.bind(1, project_id);
    row.bind(2, source_id);
    // A sheet citing a scan that is not stored in this project fails here, before any chunk or the
    // sheet itself is journalled.
    if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no stored scan");
    const geo::SourceFile file{*source, row.column_text(0), row.column_text(1), row.column_text(2)};
    const sqlite::Blob bytes = row.column_blob(3);
    row.reset();
    // The stored bytes are hashed again and compared with the recorded hash, so a scan altered in
    // storage is not cut into chunks under a hash it no longer matches.
    if (reference_protocol::hash(blob_text(bytes)) != file.hash) throw invalid();

    // The starting dependency is the project's newest unsent operation among these three kinds,
    // whichever entity it belongs to; it stays empty when none is waiting.
    std::optional<common::Uuid> current = newest_operation_of(
        db,
        "SELECT operation_id FROM sync_outbox WHERE project_id=?1 AND kind IN('project','geo_source','fiche_travail') "
        "AND status IN('pending','blocked') ORDER BY sequence DESC LIMIT 1",
        project_id);
    // The chunks must be journalled before the sheet. Both calls take `current`, and the sheet is
    // enqueued with the value it holds once the chunks are done.
    journal_chunks(db, project_id, file, bytes, OnPresent::keep, current);
    enqueue_after(db, project_id, sheet_id, sheet, current);
  });
}

void battery_test(sqlite::Connection& db, std::string_view project_id, std::string_view test_id,
                  sync_protocol::battery_test::BatteryTest&& test) {
  // Read before the move: the order in which call arguments are evaluated is not fixed, so reading
  // the mark inside the call could look at a moved-from test.
  const bool deletion = test.deleted;
  journal_record(db, project_id, test_id, std::move(test), deletion);
}

void battery_test(sqlite::Connection& db, std::string_view project_id, std::string_view test_id,
                  const sync_protocol::battery_test::BatteryTest& test) {
  // The explicit copy is a temporary, which selects the rvalue overload; passing `test` itself
  // would call this function again without end.
  battery_test(db, project_id, test_id, sync_protocol::battery_test::BatteryTest(test));
}

void retire_refused_before(sqlite::Connection& db, const sync_protocol::Operation& accepted) {
  storage_guard([&] {
    // Only refused rows older than the accepted one are touched: with 4 rejected, 7 accepted and 9
    // rejected, 4 is superseded and 9 stays. If the accepted operation has no row, the comparison
    // is with NULL and nothing changes. Unlike retire_refused, this does not follow dependants.
    db.execute_cached("UPDATE sync_outbox SET status='superseded' WHERE entity_id=?1 AND kind=?2 AND "
                      "status IN('rejected','quarantined') AND "
                      "sequence<(SELECT sequence FROM sync_outbox WHERE operation_id=?3)",
                      accepted.entity_id.to_string(), accepted.payload.kind(), accepted.operation_id.to_string());
  });
}

void saved_record(sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
                  sync_protocol::Payload payload) {
  journal_record(db, project_id, entity_id, std::move(payload), false);
}

void fiche_maintenance(sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id,
                       const sync_protocol::fiche_maintenance::FicheMaintenance& sheet) {
  journal_record(db, project_id, sheet_id, sheet, sheet.deleted);
}

void fiche_vie_cable(sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id,
                     const sync_protocol::fiche_vie_cable::FicheVieCable& sheet) {
  journal_record(db, project_id, sheet_id, sheet, sheet.deleted);
}

// These texts are part of the identity of the settings: changing one would put a project's later
// settings under a new entity, apart from the bases and operations already stored.
common::Uuid maintenance_settings_entity(const common::Uuid& project) { return xor_with(project, "maintenance-sett"); }
common::Uuid cable_settings_entity(const common::Uuid& project) { return xor_with(project, "cable-settings-v"); }

void maintenance_settings(sqlite::Connection& db, std::string_view project_id,
                          const sync_protocol::fiche_maintenance::MaintenanceSettings& settings) {
  journal_settings(db, project_id, settings, maintenance_settings_entity);
}

void cable_settings(sqlite::Connection& db, std::string_view project_id,
                    const sync_protocol::fiche_vie_cable::CableSettings& settings) {
  journal_settings(db, project_id, settings, cable_settings_entity);
}

void cable_type(sqlite::Connection& db, const sync_protocol::fiche_vie_cable::CableType& type) {
  // A type that does not pass sync_valid is skipped without an error.
  if (!bound(db) || !type.sync_valid()) return;
  // The type is journalled once per synchronised project, each time under an entity derived from
  // that project and the type's id.
  for (const std::string& project_id : synced_projects(db)) cable_type_for(db, project_id, type);
}

void cable_type_for(sqlite::Connection& db, std::string_view project_id,
                    const sync_protocol::fiche_vie_cable::CableType& type) {
  // Neither bound nor sync_valid is tested here, so a direct caller has to do what cable_type does
  // first.
  const std::string entity = sync_protocol::fiche_vie_cable::type_entity(uuid(project_id), type.id).to_string();
  storage_guard([&] {
    // A type deleted centrally is never revived from here.
    if (db.query_int_cached("SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind='cable_type' AND entity_id=?1 AND "
                            "json_extract(state_json,'$.payload.data.deleted')=1)",
                            entity) != 0)
      return;
    // Has to be worked out before settle_earlier runs: a type whose only row is rejected counts as
    // known now, but once that row is superseded it would not, and its deletion would be dropped.
    const bool known =
        db.query_int_cached("SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind='cable_type' AND entity_id=?1) "
                            "OR EXISTS(SELECT 1 FROM sync_outbox WHERE kind='cable_type' AND entity_id=?1 AND "
                            "status<>'superseded')",
                            entity) != 0;
    // A deletion is journalled only for a type that has a base or a row not yet superseded;
    // otherwise there is nothing to delete elsewhere.
    if (type.deleted && !known) return;
    settle_earlier(db, entity, "cable_type", type.deleted);
    enqueue_after(db, project_id, entity, type);
  });
}

void mission_saisie(sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
                    const sync_protocol::mission::MissionSaisie& saisie) {
  storage_guard([&] {
    // There is no bound test before this, unlike in journal_record. Operations in conflict and
    // open conflicts are left as they are.
    retire_refused(db, entity_id, "mission_saisie", false);
    enqueue_after(db, project_id, entity_id, saisie);
  });
}

}  // namespace journal
