// The maintenance sheet helpers, the settings reader, the local purge and
// the writers of received sheets.
#include "fiches_maintenance/fiches_maintenance.hpp"

#include "doors/actor.hpp"
#include "journal/business_sync.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "doors/sheet_revisions.hpp"
#include "database/stamps.hpp"
#include "domain/log.hpp"

#include <common/json.hpp>
#include <common/text.hpp>

namespace commands::fiches_maintenance {
namespace {

using domain::AppError;

constexpr sheet_revisions::HistoryTable history_table{"maintenance_sheet_history", "sheet_id"};

// The serialisation is handed over as a callable so that a failure in it arises inside `written`,
// together with the refusal text. The callers pass different texts, which tells a received sheet
// from a local one.
std::string compact(const nlohmann::json& document, std::string_view refusal) {
  return sheet_revisions::written([&] { return common::write_json(document); }, refusal);
}

}  // namespace

std::string actor(const sqlite::Connection& db, const domain::User& user) { return doors::actor(db, user); }

// Accepts any JSON value, not just an object, so the shape is left to the callers. When a member
// is repeated, the last one counts.
nlohmann::json decode(std::string_view payload) {
  try {
    return common::parse_json(payload, common::Duplicates::keep_last);
  } catch (const common::ReadError&) {
    throw AppError::validation("Fiche de maintenance locale illisible.");
  }
}

nlohmann::json settings(const sqlite::Connection& db, std::string_view project_id) {
  const auto stored = db.query_optional_text("SELECT payload FROM maintenance_settings WHERE project_id=?1", project_id);
  if (stored) {
    try {
      return common::parse_json(*stored, common::Duplicates::keep_last);
    } catch (const common::ReadError&) {
      // A damaged payload reads as no settings.
    }
  }
  // The inner pair of braces makes this an object with one member, the same answer for a project
  // without a row and for a damaged payload.
  return {{"logoHash", nullptr}};
}

// Needs the caller's transaction, since the marker and the deletions must hold together. The
// marker outlives the sheet and makes `materialize` ignore later states of it; `OR IGNORE` keeps
// the date of a first purge.
void purge_local(sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id) {
  db.execute("INSERT OR IGNORE INTO maintenance_sheet_purges(id,project_id,purged_at) VALUES(?1,?2,?3)", sheet_id,
             project_id, database::rfc3339_utc_now());
  db.execute("DELETE FROM maintenance_sheet_history WHERE sheet_id=?1", sheet_id);
  db.execute("DELETE FROM maintenance_sheets WHERE id=?1", sheet_id);
  db.execute("DELETE FROM sync_bases WHERE kind='fiche_maintenance' AND entity_id=?1", sheet_id);
  db.execute(
      "DELETE FROM sync_conflicts WHERE entity_id=?1 AND json_extract(local_json,'$.payload.kind')='fiche_maintenance'",
      sheet_id);
  // The settled operations that no unsent one depends on.
  static constexpr std::string_view settled =
      "(SELECT o.operation_id FROM sync_outbox o WHERE o.kind='fiche_maintenance' AND o.entity_id=?1 AND "
      "o.status NOT IN ('pending','blocked') AND NOT EXISTS(SELECT 1 FROM sync_outbox w WHERE w.status IN "
      "('pending','blocked') AND json_extract(w.request_json,'$.dependency')=o.operation_id))";
  // The outbox comes last because the subquery selects from it: emptied first, it would leave no
  // operation ids for the other two tables. An operation stays while it is pending or blocked, or
  // while such an operation depends on it. If B is pending and names A as its dependency, both
  // stay even when A is settled.
  for (const std::string_view table : {"sync_conflicts", "sync_receipt_history", "sync_outbox"})
    db.execute("DELETE FROM " + std::string(table) + " WHERE operation_id IN " + std::string(settled), sheet_id);
}

bool purged(const sqlite::Connection& db, std::string_view sheet_id) {
  return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM maintenance_sheet_purges WHERE id=?1)", sheet_id) != 0;
}

// Makes room for a received sheet that has the same poste, type and mark as this local one. The
// received sheet keeps the mark and the local one changes, in its column and its document alike.
void rename_duplicate(sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id,
                      const sync_protocol::State& received) {
  sqlite::Statement row =
      db.prepare("SELECT poste_id,type_id,revision,payload FROM maintenance_sheets WHERE id=?1");
  row.bind(1, sheet_id);
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "maintenance sheet to rename missing");
  const std::string poste = row.strict_text(0);
  const std::string type = row.strict_text(1);
  const std::int64_t revision = row.strict_int(2) + 1;
  nlohmann::json document = decode(row.column_view(3));
  const std::string base = text(document, "repere");
  std::string candidate;
  for (std::uint64_t attempt = 1;; ++attempt) {
    // Each try starts from the original mark, so suffixes do not pile up. The search ignores ASCII
    // case and includes the sheet's own row, so its present mark can't be picked again.
    candidate = rename_candidate(base, attempt);
    if (db.query_int("SELECT EXISTS(SELECT 1 FROM maintenance_sheets WHERE project_id=?1 AND poste_id=?2 AND "
                     "type_id=?3 AND repere=?4 COLLATE NOCASE)",
                     project_id, poste, type, candidate) == 0)
      break;
  }
  document["repere"] = candidate;
  const std::string payload = compact(document, "Fiche de maintenance invalide.");
  // Dated by the received state's acceptance, as is the history row, and not by the local clock.
  db.execute("UPDATE maintenance_sheets SET repere=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5", candidate,
             revision, payload, received.accepted_at, sheet_id);
  sheet_revisions::record(db, history_table, sheet_id, revision, payload, "synchronisation",
                          "Synchronisation (repère déjà pris par l’équipe)",
                          received.accepted_at);
  // The document is moved away here, so `payload` had to be written before. A sheet that is not
  // valid keeps its new mark locally but is not queued.
  const FicheMaintenance renamed{std::move(document), false};
  if (renamed.valid()) business_sync::fiche_maintenance(db, project_id, sheet_id, renamed);
}

// Applies one received state, in the caller's transaction. The order matters: a deletion is
// handled before the purge check, and a mark conflict is cleared before the row is written, as a
// project holds one sheet per poste, type and mark.
void materialize(sqlite::Connection& db, const sync_protocol::State& received, const FicheMaintenance& record) {
  const std::string sheet_id = received.entity_id.to_string();
  const std::string project_id = received.project_id.to_string();
  if (record.deleted) {
    purge_local(db, project_id, sheet_id);
    return;
  }
  if (purged(db, sheet_id)) return;
  // Serialised before the check because `issue` takes the text as well; the same text then goes to
  // the row and to the history.
  const std::string payload = compact(record.sheet, "Fiche de maintenance reçue illisible.");
  if (record.issue(payload)) return;
  const std::string_view poste = record.poste_id();
  const std::string_view type = record.type_id();
  const std::string_view repere = record.repere();
  // The sheet's own id is excluded, otherwise receiving a new version of a known sheet would
  // rename that very sheet.
  if (const auto holder = db.query_optional_text_cached(
          "SELECT id FROM maintenance_sheets WHERE project_id=?1 AND poste_id=?2 AND type_id=?3 AND "
          "repere=?4 COLLATE NOCASE AND id<>?5",
          project_id, poste, type, repere, sheet_id))
    rename_duplicate(db, project_id, *holder, received);
  // The revision the upsert gives the row: one more than a known sheet's.
  // The key columns of a known sheet never change; a received key change
  // leaves the row and its payload apart until the team settles it.
  std::int64_t revision = 1;
  {
    // Must run before the upsert: read afterwards, the revision would already be raised and the
    // history row would be one too high. The second column is 1 when the project, poste or type
    // differs from the stored one.
    sqlite::CachedStatement known = db.cached(
        "SELECT revision,project_id<>?2 OR poste_id<>?3 OR type_id<>?4 FROM maintenance_sheets WHERE id=?1");
    known->bind_all_in_place(sheet_id, project_id, poste, type);
    if (known->step()) {
      revision = known->strict_int(0) + 1;
      if (known->column_int(1) != 0)
        domain::logger()->warn("Received maintenance sheet {} names another project, poste or type: key kept",
                               sheet_id);
    }
  }
  // A new row gets revision 1 and a known one its own plus 1, which matches `revision` above: a
  // stored 4 gives 5 in both. The update leaves out project, poste and type, so these columns keep
  // their first values.
  db.execute_cached(
      "INSERT INTO maintenance_sheets(id,project_id,poste_id,type_id,repere,revision,payload,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,1,?6,?7) ON CONFLICT(id) DO UPDATE SET repere=excluded.repere,"
      "revision=maintenance_sheets.revision+1,payload=excluded.payload,updated_at=excluded.updated_at",
      sheet_id, project_id, poste, type, repere, payload, received.accepted_at);
  // Signed with the author named by the received state, unlike the history row of a rename, which
  // is signed "synchronisation".
  sheet_revisions::record(db, history_table, sheet_id, revision, payload, received.author_id.to_string(),
                          received.author_name, received.accepted_at);
}

}  // namespace commands::fiches_maintenance
