// The cable type catalogue and settings, the cable sheets' list, save and
// deletion of the commands, the received types, the cable sheet helpers, the
// local erasure and the writer of received sheets.
#include "fiches_vie_cables/fiches_vie_cables.hpp"

#include "journal/business_sync.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "doors/doublon.hpp"
#include "doors/sheet_revisions.hpp"
#include "fiches_maintenance/fiches_maintenance.hpp"
#include "doors/actor.hpp"

#include <common/json.hpp>
#include <common/text.hpp>

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

namespace fiches_vie_cables {
namespace {

using domain::AppError;

constexpr doors::sheet_revisions::HistoryTable history_table{"cable_life_history", "cable_id"};

// Turns a sheet into its stored text; `refusal` lets the caller say whether a local or a received
// sheet could not be written.
std::string compact(const FicheVieCable& cable, std::string_view refusal) {
  return doors::sheet_revisions::written([&] { return common::to_text(cable); }, refusal);
}

struct StoredRow {
  std::int64_t revision = 0;
  FicheVieCable cable;
};

// Checks existence, then project, then revision, and decodes last, so a stale request is refused
// before its payload is read. `stale` is the caller's wording, as saving and deleting say it
// differently.
StoredRow stored_row(const sqlite::Connection& db, std::string_view project_id, std::string_view id,
                     std::int64_t expected_revision, std::string_view stale) {
  sqlite::Statement row = db.prepare("SELECT project_id,revision,payload FROM cable_lives WHERE id=?1");
  row.bind(1, id);
  if (!row.step()) throw AppError::validation("Fiche câble introuvable.");
  if (row.strict_text(0) != project_id) throw AppError::validation("Fiche câble d’un autre chantier.");
  if (row.strict_int(1) != expected_revision) throw AppError::validation(std::string(stale));
  return {row.strict_int(1), decode(row.column_view(2))};
}

// The first free "(doublon)" name of the project for the local sheet.
void rename_local(sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id,
                  const sync_protocol::State& received) {
  sqlite::Statement row = db.prepare("SELECT revision,payload FROM cable_lives WHERE id=?1");
  row.bind(1, sheet_id);
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "cable sheet to rename missing");
  // The rename counts as a change: someone editing the sheet at the former revision must reload it
  // before saving.
  const std::int64_t revision = row.strict_int(0) + 1;
  FicheVieCable local = decode(row.column_view(1));
  // Tries attempt 1, 2, 3 and so on until no sheet of the project has the candidate, ASCII case
  // ignored. The sheet being renamed still holds its old name here, so a candidate equal to that
  // name is passed over too.
  for (std::uint64_t attempt = 1;; ++attempt) {
    std::string candidate = doors::doublon_name(local.name, 100, attempt);
    if (db.query_int("SELECT EXISTS(SELECT 1 FROM cable_lives WHERE project_id=?1 AND name=?2 COLLATE NOCASE)",
                     project_id, candidate) == 0) {
      // The name lives both in the payload and in its own column; changing it here, before
      // `compact`, keeps the two equal.
      local.name = std::move(candidate);
      break;
    }
  }
  const std::string payload = compact(local, "Fiche câble invalide.");
  db.execute("UPDATE cable_lives SET name=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5", local.name, revision,
             payload, received.accepted_at, sheet_id);
  // The history shows the synchronisation as author, with the reason for the new name, since no
  // user asked for this change.
  doors::sheet_revisions::record(db, history_table, sheet_id, revision, payload, "synchronisation",
                          "Synchronisation (nom déjà pris par l’équipe)",
                          received.accepted_at);
  // The new name is a local change, so it is journaled like one. A sheet that is not valid keeps
  // its new name on this workstation and is not journaled.
  if (local.valid()) journal::fiche_vie_cable(db, project_id, sheet_id, local);
}

}  // namespace

std::vector<CableType> save_type(sqlite::Connection& db, CableType type) {
  // The id is settled before the name check, which leaves out the type's own row. Saving a type
  // again under its own name is therefore not a duplicate.
  if (type.id.empty()) type.id = database::random_uuid();
  // NOCASE folds the letters A to Z only: "Cable" and "CABLE" clash, while "é" and "É" count as
  // different.
  if (db.query_int("SELECT EXISTS(SELECT 1 FROM cable_types WHERE name=?1 COLLATE NOCASE AND id<>?2)", type.name,
                   type.id) != 0)
    throw AppError::validation("Le type « " + type.name + " » existe déjà.");
  sqlite::Transaction transaction(db);
  // One statement serves creation and change: the conflict on the id turns the insert into an
  // update.
  db.execute(
      "INSERT INTO cable_types(id,name,kind,count,section_mm2,symbol,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7) "
      "ON CONFLICT(id) DO UPDATE SET name=excluded.name,kind=excluded.kind,count=excluded.count,"
      "section_mm2=excluded.section_mm2,symbol=excluded.symbol,updated_at=excluded.updated_at",
      type.id, type.name, type.kind, static_cast<std::int64_t>(type.count), type.section_mm2, type.symbol,
      database::rfc3339_utc_now());
  journal::cable_type(db, type);
  transaction.commit();
  return types(db);
}

std::vector<CableType> delete_type(sqlite::Connection& db, std::string_view id) {
  // The catalogue is read before the row goes, because the journaled deletion is a copy of the
  // whole type with its deleted flag set. `found` points into this vector, which must stay alive
  // and unchanged until that copy is made.
  const std::vector<CableType> catalogue = types(db);
  const auto found = std::ranges::find(catalogue, id, &CableType::id);
  sqlite::Transaction transaction(db);
  db.execute("DELETE FROM cable_types WHERE id=?1", id);
  // An id that is not in the catalogue deletes nothing and journals nothing; the caller still gets
  // the current catalogue.
  if (found != catalogue.end()) {
    CableType tombstone = *found;
    tombstone.deleted = true;
    journal::cable_type(db, tombstone);
  }
  transaction.commit();
  return types(db);
}

void save_settings(sqlite::Connection& db, std::string_view project_id, const CableSettings& typed) {
  std::string payload;
  try {
    // The text is made before the transaction opens, so settings that cannot be written never
    // start one.
    payload = common::to_text(typed);
  } catch (const std::bad_alloc&) {
    // Running out of memory is passed on as it is; the handler below would otherwise report it as
    // invalid settings.
    throw;
  } catch (const std::exception&) {
    throw AppError::validation("Réglages câbles invalides.");
  }
  sqlite::Transaction transaction(db);
  db.execute("INSERT INTO cable_settings(project_id,payload,updated_at) VALUES(?1,?2,?3) ON CONFLICT(project_id) "
             "DO UPDATE SET payload=excluded.payload,updated_at=excluded.updated_at",
             project_id, payload, database::rfc3339_utc_now());
  journal::cable_settings(db, project_id, typed);
  transaction.commit();
}

nlohmann::json list(const sqlite::Connection& db, const domain::User& user, std::string_view project_id,
                    project_access::Standing standing) {
  nlohmann::json items = nlohmann::json::array();
  // The order comes from the name column, not from the payload. `decode` throws on a payload that
  // does not read, so one such sheet makes the whole list fail.
  sqlite::Statement rows =
      db.prepare("SELECT id,revision,payload FROM cable_lives WHERE project_id=?1 ORDER BY name COLLATE NOCASE");
  rows.bind(1, project_id);
  while (rows.step()) items.push_back(view(rows.column_view(0), rows.column_int(1), decode(rows.column_view(2))));
  const bool can_edit = user.role != domain::Role::reader;
  // `canManage` needs both conditions: a reader gets false whatever their standing, and an agent
  // who may edit gets true for `canEdit` and false here.
  return nlohmann::json{{"items", std::move(items)},
                        {"settings", common::to_value(settings(db, project_id))},
                        {"types", common::to_value(types(db))},
                        {"me", doors::actor(db, user)},
                        {"role", project_access::role_word(standing)},
                        {"canEdit", can_edit},
                        {"canManage", can_edit && standing != project_access::agent}};
}

// Completes the proposed sheet first (names, author, times, centre), then asks whether the change
// is allowed, then writes. The permission check must see the sheet exactly as it would be stored,
// so a new derived field belongs before it.
nlohmann::json save(sqlite::Connection& db, const domain::User& user, project_access::Standing standing,
                    std::string_view project_id, const std::optional<std::string>& id,
                    std::int64_t expected_revision, FicheVieCable cable) {
  const std::string acting = doors::actor(db, user);
  const std::string now = database::rfc3339_utc_now();
  cable.name = std::string(common::trim_unicode_whitespace(cable.name));
  // A deletion cannot come in through a save; it goes through `remove`, which has its own checks.
  cable.deleted = false;
  sqlite::Transaction transaction(db);
  std::string sheet_id;
  std::optional<StoredRow> stored;
  // For a new sheet the poste must be an installation of this same project. Its name, the creator
  // and the creation time are set here, over whatever the caller sent.
  if (!id) {
    sqlite::Statement installation = db.prepare(
        "SELECT json_extract(fields_json,'$.name') FROM installations WHERE id=?1 AND project_id=?2");
    installation.bind(1, cable.poste_id).bind(2, project_id);
    if (!installation.step())
      throw AppError::validation("Choisissez d’abord le poste du câble (Données d’entrée du chantier).");
    cable.poste = std::string(common::trim_unicode_whitespace(installation.column_optional_text(0).value_or("")));
    cable.created_by = acting;
    cable.created_at = now;
    sheet_id = database::random_uuid();
  } else {
    // Read inside the transaction, so that the revision compared here and the update below belong
    // to the same unit of work.
    stored = stored_row(db, project_id, *id, expected_revision,
                        "La fiche câble a été modifiée ailleurs : rechargez-la avant de continuer.");
    sheet_id = *id;
  }
  // Null for a creation. Otherwise it points into `stored`, which must not be reassigned while it
  // is in use.
  const FicheVieCable* before = stored ? &stored->cable : nullptr;
  resolve_centre(db, project_id, cable, before);
  cable.updated_by = acting;
  cable.updated_at = now;
  if (const auto refused = cable.change_allowed(before, acting, standing != project_access::agent))
    throw refusal(*refused, cable);
  // The sheet's own row is left out, so saving it under an unchanged name passes. For a new sheet
  // the fresh id excludes no row.
  if (db.query_int("SELECT EXISTS(SELECT 1 FROM cable_lives WHERE project_id=?1 AND name=?2 COLLATE NOCASE AND "
                   "id<>?3)",
                   project_id, cable.name, sheet_id) != 0)
    throw AppError::validation("Le câble « " + cable.name + " » existe déjà sur ce chantier.");
  // `stored_row` has already matched the expected revision with the row, so adding one continues
  // it: a sheet at 3 becomes 4, and a new one starts at 1.
  const std::int64_t revision = stored ? expected_revision + 1 : 1;
  const std::string payload = compact(cable, "Fiche câble invalide.");
  if (stored) {
    db.execute("UPDATE cable_lives SET name=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5", cable.name,
               revision, payload, now, sheet_id);
  } else {
    db.execute("INSERT INTO cable_lives(id,project_id,name,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5,?6)",
               sheet_id, project_id, cable.name, revision, payload, now);
  }
  // The history row takes the same revision and payload as the sheet, so the latest history entry
  // equals the current state.
  db.execute("INSERT INTO cable_life_history(cable_id,revision,payload,saved_by,saved_by_name,saved_at) "
             "VALUES(?1,?2,?3,?4,?5,?6)",
             sheet_id, revision, payload, acting, fiches_maintenance::display_name(user), now);
  journal::fiche_vie_cable(db, project_id, sheet_id, cable);
  database::audit(db, user.id, "cable.save", "cable_life", sheet_id);
  transaction.commit();
  return view(sheet_id, revision, cable);
}

void remove(sqlite::Connection& db, const domain::User& user, project_access::Standing standing,
            std::string_view project_id, std::string_view id, std::int64_t expected_revision) {
  const StoredRow stored = stored_row(db, project_id, id, expected_revision,
                                      "La fiche câble a été modifiée ailleurs : rechargez-la avant de la supprimer.");
  // The refusal comes after the row is read: an agent asking for an unknown or stale sheet gets
  // that error first.
  if (standing == project_access::agent) throw refusal("cable_manager_required", stored.cable);
  sqlite::Transaction transaction(db);
  // A sheet the journal has never carried, or whose operations are all superseded without an
  // accepted state, is unknown elsewhere, so there is no deletion to announce. It is simply erased
  // here.
  if (db.query_int("SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind='fiche_vie_cable' AND entity_id=?1) OR "
                   "EXISTS(SELECT 1 FROM sync_outbox WHERE kind='fiche_vie_cable' AND entity_id=?1 AND "
                   "status<>'superseded')",
                   id) != 0)
    journal::fiche_vie_cable(db, project_id, id, stored.cable.tombstone());
  purge_local(db, id);
  database::audit(db, user.id, "cable.delete", "cable_life", std::string(id));
  transaction.commit();
}

// The join ties the history to a sheet that still exists in the given project. The id of another
// project's sheet gives no rows rather than its history.
const std::string_view history_query =
    "SELECT h.revision,h.payload,h.saved_by_name,h.saved_at FROM cable_life_history h JOIN cable_lives c ON "
    "c.id=h.cable_id WHERE h.cable_id=?1 AND c.project_id=?2 ORDER BY h.revision";

std::vector<CableType> types(const sqlite::Connection& db) {
  std::vector<CableType> catalogue;
  sqlite::Statement rows = db.prepare(
      "SELECT id,name,kind,count,section_mm2,symbol FROM cable_types ORDER BY kind DESC,count,name");
  while (rows.step()) {
    const std::int64_t count = rows.strict_int(3);
    // The range is checked before the narrowing cast: 65536 would otherwise silently become 0 in
    // sixteen bits.
    if (count < 0 || count > std::numeric_limits<std::uint16_t>::max())
      throw sqlite::Error(SQLITE_MISMATCH, "cable type count out of range");
    CableType type{rows.strict_text(0), rows.strict_text(1), rows.strict_text(2), static_cast<std::uint16_t>(count),
                   std::nullopt, rows.strict_text(5), false};
    // A null section stays absent. Read as a number it would become 0, which is a different
    // statement about the cable.
    if (!rows.is_null(4)) type.section_mm2 = rows.column_double(4);
    catalogue.push_back(std::move(type));
  }
  return catalogue;
}

CableSettings settings(const sqlite::Connection& db, std::string_view project_id) {
  const auto stored = db.query_optional_text("SELECT payload FROM cable_settings WHERE project_id=?1", project_id);
  if (!stored) return {};
  // Settings that do not read fall back to the default, so the list still opens; only a lack of
  // memory is passed on.
  try {
    return common::from_text<CableSettings>(*stored);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return {};
  }
}

void erase_type(sqlite::Connection& db, std::string_view type_id) {
  db.execute_cached("DELETE FROM cable_types WHERE id=?1", type_id);
}

void materialize_type(sqlite::Connection& db, const CableType& received) {
  if (received.deleted) {
    erase_type(db, received.id);
    return;
  }
  // Ignored without an error, so one bad type does not stop the caller. A row already stored under
  // this id stays as it was.
  if (!received.sync_valid()) return;
  if (const auto holder = db.query_optional_text_cached(
          "SELECT id FROM cable_types WHERE name=?1 COLLATE NOCASE AND id<>?2 LIMIT 1", received.name, received.id)) {
    // Comparing the ids gives the same winner whatever the order of arrival. With "a1" stored, a
    // received "b2" of the same name is ignored; with "b2" stored, a received "a1" erases it and
    // takes the name.
    if (*holder < received.id) return;
    erase_type(db, *holder);
  }
  // Nothing is journaled, as the type comes from the synchronisation. The update time is left
  // empty, also on a row that had one from a local save.
  db.execute_cached(
      "INSERT INTO cable_types(id,name,kind,count,section_mm2,symbol,updated_at) VALUES(?1,?2,?3,?4,?5,?6,'') "
      "ON CONFLICT(id) DO UPDATE SET name=excluded.name,kind=excluded.kind,count=excluded.count,"
      "section_mm2=excluded.section_mm2,symbol=excluded.symbol,updated_at=excluded.updated_at",
      received.id, received.name, received.kind, static_cast<std::int64_t>(received.count), received.section_mm2,
      received.symbol);
}

// The missing fields, the warnings and the admissible value are worked out from the sheet at each
// call and are not stored with it. The last is null when it cannot be computed.
nlohmann::json view(std::string_view sheet_id, std::int64_t revision, const FicheVieCable& cable) {
  nlohmann::json missing = nlohmann::json::array();
  for (const std::string_view item : cable.missing()) missing.push_back(item);
  const std::optional<double> admissible = sync_protocol::fiche_vie_cable::admissible_mohm(cable);
  return {{"id", sheet_id},
          {"revision", revision},
          {"cable", common::to_value(cable)},
          {"missing", std::move(missing)},
          {"warnings", cable.warnings()},
          {"admissibleMohm", admissible ? nlohmann::json(*admissible) : nlohmann::json(nullptr)}};
}

FicheVieCable decode(std::string_view payload) {
  try {
    return common::from_text<FicheVieCable>(payload);
  } catch (const std::bad_alloc&) {
    // Kept apart from the handler below, so that a lack of memory is not shown as an unreadable
    // sheet.
    throw;
  } catch (const std::exception&) {
    throw AppError::validation("Fiche câble locale illisible.");
  }
}

// Codes without a sentence of their own end in the last return, which names the first problem the
// sheet reports about itself, or asks to check the fields when it reports none.
AppError refusal(std::string_view code, const FicheVieCable& proposed) {
  if (code == "cable_invalid_creation" || code == "cable_identity_immutable")
    return AppError::validation("Fiche incohérente : rechargez les câbles du chantier.");
  if (code == "cable_manager_required")
    return AppError::forbidden("La suppression d’une fiche de vie câble est réservée au responsable VT du chantier.");
  const auto issue = proposed.issue();
  return AppError::validation("Fiche câble invalide : " + std::string(issue.value_or("vérifiez les champs")) + ".");
}

void resolve_centre(const sqlite::Connection& db, std::string_view project_id, FicheVieCable& cable,
                    const FicheVieCable* stored) {
  cable.centre_id = std::string(common::trim_unicode_whitespace(cable.centre_id));
  // No centre is a valid choice. The name is cleared with the id, so the sheet does not go on
  // showing a centre it no longer has.
  if (cable.centre_id.empty()) {
    cable.centre.clear();
    return;
  }
  // The project records keep their fields as texts: the centres are the JSON
  // text of their array; a received record may hold the array itself.
  sqlite::Statement found = db.prepare(
      "SELECT json_extract(c.value,'$.n') FROM installations i,json_each(CASE "
      "WHEN NOT json_valid(i.fields_json) THEN '[]' "
      "WHEN json_type(i.fields_json,'$.centres')='array' THEN json_extract(i.fields_json,'$.centres') "
      "WHEN json_type(i.fields_json,'$.centres')='text' AND json_valid(json_extract(i.fields_json,'$.centres')) "
      "THEN json_extract(i.fields_json,'$.centres') ELSE '[]' END) c "
      "WHERE i.id=?1 AND i.project_id=?2 AND c.type='object' AND json_extract(c.value,'$.id')=?3 LIMIT 1");
  // The poste, its project and the centre's id must all match. The name then comes from the
  // installation, so a centre renamed there is renamed on the sheet at its next save.
  found.bind(1, cable.poste_id).bind(2, project_id).bind(3, cable.centre_id);
  if (found.step()) {
    cable.centre = std::string(common::trim_unicode_whitespace(found.column_optional_text(0).value_or("")));
    return;
  }
  // Both ids must be unchanged. A sheet moved to another poste with its old centre is refused
  // below, even though that centre was accepted before. A new sheet has no stored version and
  // cannot use this exception.
  if (stored != nullptr && stored->centre_id == cable.centre_id && stored->poste_id == cable.poste_id) {
    cable.centre = stored->centre;
    return;
  }
  throw AppError::validation("Ce centre n’existe pas pour le poste du câble (Données d’entrée).");
}

// Deletes the history before the sheet it refers to. An id without rows is no error, so a deletion
// received twice does no harm.
void purge_local(sqlite::Connection& db, std::string_view sheet_id) {
  db.execute("DELETE FROM cable_life_history WHERE cable_id=?1", sheet_id);
  db.execute("DELETE FROM cable_lives WHERE id=?1", sheet_id);
}

// A rejected or quarantined deletion does not count here, so the sheet may be written again.
// `remove` asks a wider question: there, such an operation still means that the journal knows the
// sheet.
bool purged(const sqlite::Connection& db, std::string_view sheet_id) {
  return db.query_int_cached(
             "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE kind='fiche_vie_cable' AND entity_id=?1 AND "
             "status NOT IN('superseded','rejected','quarantined') AND "
             "json_extract(request_json,'$.payload.data.deleted')=1) OR "
             "EXISTS(SELECT 1 FROM sync_bases WHERE kind='fiche_vie_cable' AND entity_id=?1 AND "
             "json_extract(state_json,'$.payload.data.deleted')=1)",
             sheet_id) != 0;
}

void materialize(sqlite::Connection& db, const sync_protocol::State& received, const FicheVieCable& record) {
  const std::string sheet_id = received.entity_id.to_string();
  const std::string project_id = received.project_id.to_string();
  // Comes before the validity test, so that a deletion is applied whatever its other fields hold.
  if (record.deleted) {
    purge_local(db, sheet_id);
    return;
  }
  if (!record.valid()) return;
  // Looks for another sheet of the project under the received name. The received sheet keeps that
  // name and the local one gives way, before the upsert, so that the two never hold it together.
  if (const auto holder = db.query_optional_text_cached(
          "SELECT id FROM cable_lives WHERE project_id=?1 AND name=?2 COLLATE NOCASE AND id<>?3 LIMIT 1", project_id,
          record.name, sheet_id))
    rename_local(db, project_id, *holder, received);
  const std::string payload = compact(record, "Fiche câble reçue illisible.");
  // The revision is this workstation's own count, not one taken from the received state: 1 for a
  // new row, one more for a known one. Edits begun on the former revision are then refused as
  // stale.
  db.execute_cached(
      "INSERT INTO cable_lives(id,project_id,name,revision,payload,updated_at) VALUES(?1,?2,?3,1,?4,?5) "
      "ON CONFLICT(id) DO UPDATE SET name=excluded.name,revision=cable_lives.revision+1,payload=excluded.payload,"
      "updated_at=excluded.updated_at",
      sheet_id, project_id, record.name, payload, received.accepted_at);
  // The upsert decides between 1 and the next number, so the result is read back for the history
  // entry to carry the same revision as the row.
  const std::int64_t revision = db.query_int_cached("SELECT revision FROM cable_lives WHERE id=?1", sheet_id);
  doors::sheet_revisions::record(db, history_table, sheet_id, revision, payload, received.author_id.to_string(),
                          received.author_name, received.accepted_at);
}

// The text is stored without being parsed. If it does not read later, `settings` answers with the
// default.
void materialize_settings(sqlite::Connection& db, const sync_protocol::State& state, std::string_view payload) {
  db.execute_cached(
      "INSERT INTO cable_settings(project_id,payload,updated_at) VALUES(?1,?2,?3) ON CONFLICT(project_id) DO UPDATE "
      "SET payload=excluded.payload,updated_at=excluded.updated_at",
      state.project_id.to_string(), payload, state.accepted_at);
}

// The name column is not touched either. The payload must therefore hold the name the row already
// has, since the list's order and the duplicate checks go by the column.
void replace_payload(sqlite::Connection& db, std::string_view sheet_id, std::string_view payload) {
  db.execute_cached("UPDATE cable_lives SET payload=?1 WHERE id=?2", payload, sheet_id);
}

// The history goes first because its rows are found through the project's sheets. Once those are
// deleted, the subquery would match nothing and the history would remain.
void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM cable_life_history WHERE "
             "cable_id IN(SELECT id FROM cable_lives WHERE project_id=?1)",
             project_id);
  db.execute("DELETE FROM cable_lives WHERE project_id=?1", project_id);
  db.execute("DELETE FROM cable_settings WHERE project_id=?1", project_id);
}

}  // namespace fiches_vie_cables
