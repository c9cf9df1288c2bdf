// The maintenance sheets' store: the listing, the save, the deletion, the
// history's rows and the settings of the commands, the settings reader, the
// local purge and the writers of received sheets.
#include "fiches_maintenance/fiches_maintenance.hpp"

#include "journal/business_sync.hpp"
#include "journal/erase.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "doors/sheet_revisions.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "domain/log.hpp"
#include "sqlite/blob_view.hpp"
#include "doors/actor.hpp"

#include <common/json.hpp>
#include <common/text.hpp>
#include <sync_protocol/fiche_maintenance.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

namespace fiches_maintenance {
namespace {

using domain::AppError;

using nlohmann::json;

constexpr doors::sheet_revisions::HistoryTable history_table{"maintenance_sheet_history", "sheet_id"};

// The member's string value as sent, empty when absent or not a string.
std::string exact(const json& object, std::string_view key) {
  // Not trimmed, unlike `text`: a type or poste id has to match as it was sent.
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Makes a sentence of a record's problem: its first letter raised when it is a plain a to z (an
// accented one stays as it is), and a full stop added.
AppError capitalised(std::string_view problem) {
  std::string message(problem);
  if (!message.empty() && message[0] >= 'a' && message[0] <= 'z') message[0] = static_cast<char>(message[0] - 32);
  return AppError::validation(message + ".");
}

struct StoredRow {
  std::string project_id;
  std::int64_t revision = 0;
  std::string payload;
};

// Refuses in this order: no such sheet, a sheet of another project, then a revision other than the
// one the caller last read. `stale` is the wording of that last refusal, which differs between a
// save and a deletion.
StoredRow stored_row(const sqlite::Connection& db, std::string_view project_id, std::string_view id,
                     std::int64_t expected_revision, std::string_view stale) {
  sqlite::Statement row = db.prepare("SELECT project_id,revision,payload FROM maintenance_sheets WHERE id=?1");
  row.bind(1, id);
  if (!row.step()) throw AppError::validation("Fiche de maintenance introuvable.");
  StoredRow stored{row.strict_text(0), row.strict_int(1), row.strict_text(2)};
  if (stored.project_id != project_id) throw AppError::validation("Fiche de maintenance d’un autre chantier.");
  if (expected_revision != stored.revision) throw AppError::validation(std::string(stale));
  return stored;
}

std::string compact(const nlohmann::json& document, std::string_view refusal) {
  return doors::sheet_revisions::written([&] { return common::write_json(document); }, refusal);
}

}  // namespace

AppError sheet_too_large() { return AppError::validation("Fiche de maintenance trop volumineuse."); }

// The answer is written as the rows are read, each sheet as dump writes it:
// its stored text as it stands when it is dump's already, respelled when it
// is in the written form, else parsed. A text dump refuses is kept in
// `refused`, the first one, and everything else read, as the whole answer's
// dump would refuse it.
Listing list(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
             project_access::Standing standing) {
  Listing listed;
  // Refers into the returned listing, so what `dumped` catches below reaches the caller without a
  // throw.
  std::exception_ptr& refused = listed.refused;
  // The sheets' order first, then each payload by its row: sorting the
  // rows with their payloads would copy every payload through the sorter.
  std::vector<std::int64_t> order;
  {
    sqlite::Statement rows = db.prepare(
        "SELECT rowid FROM maintenance_sheets WHERE project_id=?1 ORDER BY type_id,repere COLLATE NOCASE");
    rows.bind(1, project_id);
    while (rows.step()) order.push_back(rows.column_int(0));
  }
  const auto dumped = [&refused](const json& value) {
    try {
      return value.dump();
    } catch (const json::exception&) {
      // The value's place in the answer stays empty, as in `"id":,`, so the text is no longer JSON
      // once `refused` is set: a caller must look at `refused` before using the text.
      if (!refused) refused = std::current_exception();
      return std::string();
    }
  };
  std::string written = user.role != domain::Role::reader ? R"({"canEdit":true,"items":[)"
                                                            : R"({"canEdit":false,"items":[)";
  // The payloads' sizes first, so that the answer is made room for once.
  std::optional<sqlite::RowValue> payload;
  std::size_t room = 0;
  for (const std::int64_t rowid : order) {
    // Opened on the first row and then moved from row to row. A project without sheets opens
    // nothing, and the second loop, which uses it unchecked, does not run then either.
    if (payload) payload->move_to(rowid);
    else payload.emplace(db, "maintenance_sheets", "payload", rowid);
    // The 96 bytes cover what surrounds a payload: 67 for the member names, punctuation and a
    // quoted 36-character id, and up to 19 digits of revision, 86 in all. Too low a figure would
    // only make the string grow again.
    room += payload->size() + 96;
  }
  written.reserve(room + 4096);
  sqlite::Statement row = db.prepare("SELECT id,revision FROM maintenance_sheets WHERE rowid=?1");
  std::string stored;
  for (const std::int64_t rowid : order) {
    row.reset();
    row.bind(1, rowid);
    if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "listed maintenance sheet missing");
    // Each sheet ends with "}", so the last character is "[" only before the first one.
    if (written.back() != '[') written += ',';
    written += R"({"id":)";
    written += dumped(row.column_text(0));
    written += R"(,"revision":)";
    written += std::to_string(row.column_int(1));
    written += R"(,"sheet":)";
    // Read into the answer; a text that is not already dump's is taken out and written again.
    payload->move_to(rowid);
    // The payload is checked where it lies in the answer, so a text already in the right form is
    // copied once only. Otherwise everything from `start` on is cut off and written anew; a
    // payload that has to be parsed and is not JSON ends the whole listing with the Validation of
    // `decode`.
    const std::size_t start = written.size();
    payload->append_to(written);
    if (!common::is_written_form(std::string_view(written).substr(start), nullptr,
                                 {.numbers = common::WrittenNumbers::dumped_doubles})) {
      stored.assign(written, start);
      written.resize(start);
      if (!common::append_dumped_form(written, stored)) written += decode(stored).dump();
    }
    written += '}';
  }
  const json settings_value = settings(db, project_id);
  const std::string me = actor(db, user);
  written += R"(],"me":)";
  written += dumped(me);
  written += R"(,"role":")";
  written += project_access::role_word(standing);
  written += R"(","settings":)";
  written += settings_value.dump();
  written += '}';
  listed.text = std::move(written);
  return listed;
}

// What needs no store is checked before the transaction opens. The poste, the stored revision and
// the duplicate mark are read inside it, so that they still hold when the row is written; every
// refusal throws before the commit.
json save(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
          const std::optional<std::string>& id, std::int64_t expected_revision, json sheet) {
  const std::string acting = actor(db, user);
  // Taken once, so that the document's stamps, the row and its history entry bear the same time.
  const std::string now = database::rfc3339_utc_now();
  if (!sheet.is_object()) throw AppError::validation("Fiche de maintenance invalide.");
  const std::string type_id = exact(sheet, "typeId");
  if (std::ranges::find(sync_protocol::fiche_maintenance::sheet_types, type_id) ==
      sync_protocol::fiche_maintenance::sheet_types.end())
    throw AppError::validation("Type de fiche de maintenance inconnu.");
  const std::string repere(common::trim_unicode_whitespace(exact(sheet, "repere")));
  if (!repere_ok(repere))
    throw AppError::validation("Repère de l’équipement invalide (80 caractères au plus).");
  // The trimmed mark goes back into the document, so that the payload and the `repere` column hold
  // the same text. A sheet sent without a mark gets an empty one.
  sheet["repere"] = repere;
  const auto logo = sheet.find("logoHash");
  logo_ok(logo != sheet.end() ? &*logo : nullptr);
  for (const std::string_view list_key : {"releves", "items"})
    if (const auto found = sheet.find(list_key); found != sheet.end() && !found->is_array())
      throw AppError::validation("Relevés de la fiche invalides.");
  const std::string poste_id = exact(sheet, "posteId");

  sqlite::Transaction transaction(db);
  std::string sheet_id;
  std::int64_t revision = 0;
  if (!id) {
    // The poste must be an installation of this very project. Its name is copied into the document
    // at creation, in place of any `poste` sent, and is empty when the installation has none.
    sqlite::Statement installation = db.prepare(
        "SELECT json_extract(fields_json,'$.name') FROM installations WHERE id=?1 AND project_id=?2");
    installation.bind(1, poste_id).bind(2, project_id);
    if (!installation.step())
      throw AppError::validation("Choisissez d’abord le poste de la fiche (Données d’entrée du chantier).");
    const std::optional<std::string> name = installation.column_optional_text(0);
    sheet["poste"] = std::string(common::trim_unicode_whitespace(name.value_or("")));
    sheet["createdBy"] = acting;
    sheet["createdAt"] = now;
    sheet_id = database::random_uuid();
  } else {
    const StoredRow stored = stored_row(db, project_id, *id, expected_revision,
                                        "La fiche a été modifiée ailleurs : rechargez-la avant de continuer.");
    const json before = decode(stored.payload);
    // Type and poste are fixed at creation. The UPDATE below relies on this: it leaves both
    // columns alone, and a change let through here would set the payload apart from its row.
    if (text(before, "typeId") != type_id || text(before, "posteId") != poste_id)
      throw AppError::validation("Fiche incohérente : rechargez les fiches du chantier.");
    // The creation stamps come from the stored document whatever was sent, null when it has none,
    // so an edit cannot change who created the sheet or when.
    for (const char* key : {"createdBy", "createdAt"})
      sheet[key] = before.is_object() && before.contains(key) ? before[key] : json(nullptr);
    sheet_id = *id;
    revision = expected_revision;
  }
  sheet["updatedBy"] = acting;
  sheet["updatedAt"] = now;
  // One mark per poste and type, the empty mark included, which allows a single unmarked sheet of
  // a type. NOCASE folds only the letters a to z: "Pompe 1" clashes with "POMPE 1", but "É1" does
  // not clash with "é1". The sheet's own row is left out, so saving it under the same mark passes.
  if (db.query_int("SELECT EXISTS(SELECT 1 FROM maintenance_sheets WHERE project_id=?1 AND poste_id=?2 AND "
                   "type_id=?3 AND repere=?4 COLLATE NOCASE AND id<>?5)",
                   project_id, poste_id, type_id, repere, sheet_id) != 0)
    throw AppError::validation(repere.empty() ? std::string("Ce poste a déjà une fiche de ce type.")
                                              : "La fiche « " + repere + " » existe déjà pour ce type sur ce poste.");
  const std::int64_t next = revision + 1;
  // Written before the document moves into `record`; from there on `sheet` must not be read, and
  // the answer takes the document back out of `record`.
  const std::string payload =
      doors::sheet_revisions::written([&] { return common::write_json(sheet); }, "Fiche de maintenance invalide.");
  if (payload.size() > max_document_bytes) throw sheet_too_large();
  FicheMaintenance record{std::move(sheet), false};
  if (const auto problem = record.issue()) throw capitalised(*problem);
  // Zero only for a new sheet: rows are inserted at revision 1 and grow from there, and an update
  // has already matched the stored number.
  if (revision <= 0) {
    db.execute("INSERT INTO maintenance_sheets(id,project_id,poste_id,type_id,repere,revision,payload,updated_at) "
               "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
               sheet_id, project_id, poste_id, type_id, repere, next, payload, now);
  } else {
    db.execute("UPDATE maintenance_sheets SET repere=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5", repere,
               next, payload, now, sheet_id);
  }
  // The history entry, the synchronisation operation and the audit event share the row's
  // transaction, so a sheet is not saved without being queued for the team.
  doors::sheet_revisions::record(db, history_table, sheet_id, next, payload, acting, display_name(user), now);
  journal::fiche_maintenance(db, project_id, sheet_id, record);
  database::audit(db, user.id, "maintenance.save", "maintenance_sheet", sheet_id);
  transaction.commit();
  return json{{"id", sheet_id}, {"revision", next}, {"sheet", std::move(record.sheet)}};
}

void remove(sqlite::Connection& db, const domain::User& user, std::string_view project_id, std::string_view id,
            std::int64_t expected_revision) {
  const StoredRow stored = stored_row(db, project_id, id, expected_revision,
                                      "La fiche a été modifiée ailleurs : rechargez-la avant de la supprimer.");
  sqlite::Transaction transaction(db);
  // Whether the synchronisation has met this sheet: it has a base state, or an operation not
  // superseded. A sheet it has not met is deleted here alone, with no tombstone queued.
  const bool known = db.query_int(
                         "SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind='fiche_maintenance' AND entity_id=?1) OR "
                         "EXISTS(SELECT 1 FROM sync_outbox WHERE kind='fiche_maintenance' AND entity_id=?1 AND "
                         "status<>'superseded')",
                         id) != 0;
  if (known) {
    const FicheMaintenance stored_record{decode(stored.payload), false};
    // Queued while the sheet's base and earlier operations still stand: `purge_local` erases the
    // base, and the settled operations that no unsent one depends on.
    journal::fiche_maintenance(db, project_id, id, stored_record.tombstone());
  }
  purge_local(db, project_id, id);
  database::audit(db, user.id, "maintenance.delete", "maintenance_sheet", std::string(id));
  transaction.commit();
}

// The join ties the history to the project: the id of another project's sheet gives no rows.
// Newest first, the last 200 revisions at most.
const std::string_view history_query =
    "SELECT h.revision,h.saved_by_name,h.saved_at FROM maintenance_sheet_history h JOIN maintenance_sheets s ON "
    "s.id=h.sheet_id WHERE h.sheet_id=?1 AND s.project_id=?2 ORDER BY h.revision DESC LIMIT 200";

// There is no expected revision here, unlike a sheet's save: the last save replaces the whole
// settings. What is stored, queued and answered is the normalised form, not the text as typed.
json save_settings(sqlite::Connection& db, std::string_view project_id, const json& typed) {
  const MaintenanceSettings read = normalised_settings(typed);
  const json stored = common::to_value(read);
  sqlite::Transaction transaction(db);
  db.execute("INSERT INTO maintenance_settings(project_id,payload,updated_at) VALUES(?1,?2,?3) ON "
             "CONFLICT(project_id) DO UPDATE SET payload=excluded.payload,updated_at=excluded.updated_at",
             project_id, common::write_json(stored), database::rfc3339_utc_now());
  journal::maintenance_settings(db, project_id, read);
  transaction.commit();
  return stored;
}

std::string actor(const sqlite::Connection& db, const domain::User& user) { return doors::actor(db, user); }

nlohmann::json decode(std::string_view payload) {
  try {
    // A member named twice takes its last value; only a text that cannot be read becomes the
    // Validation.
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
  // The same shape as normalised settings without logo or footers, so a caller finds `logoHash` in
  // a project that never saved any.
  return {{"logoHash", nullptr}};
}

// Opens no transaction of its own. The purge mark is set even when the sheet has no row, so a
// deletion received before its sheet still keeps a later version out, as `materialize` asks
// `purged` first. On a second purge the mark keeps its first date.
void purge_local(sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id) {
  db.execute("INSERT OR IGNORE INTO maintenance_sheet_purges(id,project_id,purged_at) VALUES(?1,?2,?3)", sheet_id,
             project_id, database::rfc3339_utc_now());
  db.execute("DELETE FROM maintenance_sheet_history WHERE sheet_id=?1", sheet_id);
  db.execute("DELETE FROM maintenance_sheets WHERE id=?1", sheet_id);
  journal::erase_base(db, "fiche_maintenance", sheet_id);
  journal::erase_conflicts(db, "fiche_maintenance", sheet_id);
  // The settled operations that no unsent one depends on, but an accepted
  // deletion and what it depends on: a reconciliation after a restoration
  // that lost them sends them again.
  static constexpr std::string_view settled =
      "SELECT o.operation_id FROM sync_outbox o WHERE o.kind='fiche_maintenance' AND o.entity_id=?1 AND "
      "o.status NOT IN ('pending','blocked') AND NOT (o.status='accepted' AND "
      "json_extract(o.request_json,'$.payload.data.deleted') IS 1) AND NOT EXISTS(SELECT 1 FROM sync_outbox w "
      "WHERE w.status IN ('pending','blocked') AND json_extract(w.request_json,'$.dependency')=o.operation_id) AND "
      "o.operation_id NOT IN(WITH RECURSIVE needed(id) AS (SELECT json_extract(request_json,'$.dependency') FROM "
      "sync_outbox WHERE kind='fiche_maintenance' AND entity_id=?1 AND status='accepted' AND "
      "json_extract(request_json,'$.payload.data.deleted') IS 1 UNION SELECT json_extract(n.request_json,"
      "'$.dependency') FROM sync_outbox n JOIN needed ON n.operation_id=needed.id) "
      "SELECT id FROM needed WHERE id IS NOT NULL)";
  // With A accepted, B depending on A and an accepted deletion C depending on B, the recursion
  // gathers B and A, and the status test spares C: all three stay. UNION drops repeats, so the
  // walk ends even on a loop. The last `IS NOT NULL` matters: the first operation of a chain has
  // no dependency, and one NULL in the list would make NOT IN true for no row, so nothing would be
  // erased. `IS 1` reads an absent `deleted` as false, not NULL.
  journal::erase_operations(db, settled, sheet_id);
}

// The received text replaces the project's settings whole and unchecked, dated by its acceptance.
// Nothing is journalled, so a received version is not sent back.
void materialize_settings(sqlite::Connection& db, const sync_protocol::State& state, std::string_view payload) {
  db.execute_cached(
      "INSERT INTO maintenance_settings(project_id,payload,updated_at) VALUES(?1,?2,?3) ON CONFLICT(project_id) DO "
      "UPDATE SET payload=excluded.payload,updated_at=excluded.updated_at",
      state.project_id.to_string(), payload, state.accepted_at);
}

// Changes the payload alone: the revision, the date, the history and the `repere` column stay, so
// a payload with another mark would no longer agree with its row.
void replace_payload(sqlite::Connection& db, std::string_view sheet_id, std::string_view payload) {
  db.execute_cached("UPDATE maintenance_sheets SET payload=?1 WHERE id=?2", payload, sheet_id);
}

// Unlike `purge_local`, sets no purge mark and leaves the base, conflicts and operations in place,
// so a version received later can be written again.
void erase_local(sqlite::Connection& db, std::string_view sheet_id) {
  db.execute("DELETE FROM maintenance_sheet_history WHERE sheet_id=?1", sheet_id);
  db.execute("DELETE FROM maintenance_sheets WHERE id=?1", sheet_id);
}

// Takes back the mark set by `purge_local`; until then `materialize` drops every received version
// of the sheet that is not a deletion.
void unpurge(sqlite::Connection& db, std::string_view sheet_id) {
  db.execute_cached("DELETE FROM maintenance_sheet_purges WHERE id=?1", sheet_id);
}

bool purged(const sqlite::Connection& db, std::string_view sheet_id) {
  return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM maintenance_sheet_purges WHERE id=?1)", sheet_id) != 0;
}

// The local sheet gives up its mark to the received one. It gets a new revision, a history entry
// and, when its record is valid, an operation that tells the team its new mark.
void rename_duplicate(sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id,
                      const sync_protocol::State& received) {
  sqlite::Statement row =
      db.prepare("SELECT poste_id,type_id,revision,payload FROM maintenance_sheets WHERE id=?1");
  row.bind(1, sheet_id);
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "maintenance sheet to rename missing");
  const std::string poste = row.strict_text(0);
  const std::string type = row.strict_text(1);
  // The grown revision makes a save begun before the renaming fail as stale, instead of bringing
  // the old mark back.
  const std::int64_t revision = row.strict_int(2) + 1;
  nlohmann::json document = decode(row.column_view(3));
  const std::string base = text(document, "repere");
  std::string candidate;
  // With "P1 (doublon)" already taken on the same poste and type, the second turn tries "P1
  // (doublon 2)". Each attempt has its own number in the suffix and the rows are finite, so a free
  // mark is found. The sheet's own row is not left out: its present mark counts as taken.
  for (std::uint64_t attempt = 1;; ++attempt) {
    candidate = rename_candidate(base, attempt);
    if (db.query_int("SELECT EXISTS(SELECT 1 FROM maintenance_sheets WHERE project_id=?1 AND poste_id=?2 AND "
                     "type_id=?3 AND repere=?4 COLLATE NOCASE)",
                     project_id, poste, type, candidate) == 0)
      break;
  }
  document["repere"] = candidate;
  const std::string payload = compact(document, "Fiche de maintenance invalide.");
  db.execute("UPDATE maintenance_sheets SET repere=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5", candidate,
             revision, payload, received.accepted_at, sheet_id);
  doors::sheet_revisions::record(db, history_table, sheet_id, revision, payload, "synchronisation",
                          "Synchronisation (repère déjà pris par l’équipe)",
                          received.accepted_at);
  const FicheMaintenance renamed{std::move(document), false};
  // A record that is not valid is renamed here only, and no operation is queued for it.
  if (renamed.valid()) journal::fiche_maintenance(db, project_id, sheet_id, renamed);
}

// Runs in this order: deletion, purge mark, validity, duplicate mark, then the row and its
// history. It opens no transaction and queues nothing for the received sheet itself; only the
// renaming of a local one does.
void materialize(sqlite::Connection& db, const sync_protocol::State& received, const FicheMaintenance& record) {
  const std::string sheet_id = received.entity_id.to_string();
  const std::string project_id = received.project_id.to_string();
  if (record.deleted) {
    purge_local(db, project_id, sheet_id);
    return;
  }
  // A sheet deleted here stays deleted, whatever version of it arrives, until `unpurge`.
  if (purged(db, sheet_id)) return;
  const std::string payload = compact(record.sheet, "Fiche de maintenance reçue illisible.");
  // An invalid record is passed over without an error, and the stored version, if any, stays as it
  // was.
  if (record.issue(payload)) return;
  const std::string_view poste = record.poste_id();
  const std::string_view type = record.type_id();
  const std::string_view repere = record.repere();
  // The other holder of the mark is renamed before the row is written, so two sheets do not bear
  // it at once. The received sheet's own id is left out, or an update under an unchanged mark
  // would rename the very sheet it updates.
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
    // Read before the upsert, which grows the revision itself: a sheet stored at 4 gives 5 here
    // and 5 in the row, so the history entry below bears the row's number.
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
  db.execute_cached(
      "INSERT INTO maintenance_sheets(id,project_id,poste_id,type_id,repere,revision,payload,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,1,?6,?7) ON CONFLICT(id) DO UPDATE SET repere=excluded.repere,"
      "revision=maintenance_sheets.revision+1,payload=excluded.payload,updated_at=excluded.updated_at",
      sheet_id, project_id, poste, type, repere, payload, received.accepted_at);
  // The history names the author and date of the received version, not the user of this
  // workstation.
  doors::sheet_revisions::record(db, history_table, sheet_id, revision, payload, received.author_id.to_string(),
                          received.author_name, received.accepted_at);
}

void erase_project(sqlite::Connection& db, std::string_view project_id) {
  // The history goes first: its rows are found through the project's sheets, and once those were
  // erased the subquery would find none and leave the history behind.
  db.execute("DELETE FROM maintenance_sheet_history WHERE "
             "sheet_id IN(SELECT id FROM maintenance_sheets WHERE project_id=?1)",
             project_id);
  db.execute("DELETE FROM maintenance_sheets WHERE project_id=?1", project_id);
  db.execute("DELETE FROM maintenance_settings WHERE project_id=?1", project_id);
  db.execute("DELETE FROM maintenance_sheet_purges WHERE project_id=?1", project_id);
}

}  // namespace fiches_maintenance
