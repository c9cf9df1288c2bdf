// The cable type catalogue and settings reads, the received types, the
// cable sheet helpers, the local erasure and the writer of received sheets.
#include "fiches_vie_cables/fiches_vie_cables.hpp"

#include "journal/business_sync.hpp"
#include "doors/doublon.hpp"
#include "doors/sheet_revisions.hpp"

#include <common/json.hpp>
#include <common/text.hpp>

#include <limits>

namespace commands::fiches_vie_cables {
namespace {

using domain::AppError;

constexpr sheet_revisions::HistoryTable history_table{"cable_life_history", "cable_id"};

std::string compact(const FicheVieCable& cable, std::string_view refusal) {
  return sheet_revisions::written([&] { return common::to_text(cable); }, refusal);
}

// The first free "(doublon)" name of the project for the local sheet.
void rename_local(sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id,
                  const sync_protocol::State& received) {
  sqlite::Statement row = db.prepare("SELECT revision,payload FROM cable_lives WHERE id=?1");
  row.bind(1, sheet_id);
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "cable sheet to rename missing");
  const std::int64_t revision = row.strict_int(0) + 1;
  FicheVieCable local = decode(row.column_view(1));
  for (std::uint64_t attempt = 1;; ++attempt) {
    std::string candidate = doublon_name(local.name, 100, attempt);
    if (db.query_int("SELECT EXISTS(SELECT 1 FROM cable_lives WHERE project_id=?1 AND name=?2 COLLATE NOCASE)",
                     project_id, candidate) == 0) {
      local.name = std::move(candidate);
      break;
    }
  }
  const std::string payload = compact(local, "Fiche câble invalide.");
  db.execute("UPDATE cable_lives SET name=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5", local.name, revision,
             payload, received.accepted_at, sheet_id);
  sheet_revisions::record(db, history_table, sheet_id, revision, payload, "synchronisation",
                          "Synchronisation (nom déjà pris par l’équipe)",
                          received.accepted_at);
  if (local.valid()) business_sync::fiche_vie_cable(db, project_id, sheet_id, local);
}

}  // namespace

std::vector<CableType> types(const sqlite::Connection& db) {
  std::vector<CableType> catalogue;
  sqlite::Statement rows = db.prepare(
      "SELECT id,name,kind,count,section_mm2,symbol FROM cable_types ORDER BY kind DESC,count,name");
  while (rows.step()) {
    const std::int64_t count = rows.strict_int(3);
    if (count < 0 || count > std::numeric_limits<std::uint16_t>::max())
      throw sqlite::Error(SQLITE_MISMATCH, "cable type count out of range");
    CableType type{rows.strict_text(0), rows.strict_text(1), rows.strict_text(2), static_cast<std::uint16_t>(count),
                   std::nullopt, rows.strict_text(5), false};
    if (!rows.is_null(4)) type.section_mm2 = rows.column_double(4);
    catalogue.push_back(std::move(type));
  }
  return catalogue;
}

CableSettings settings(const sqlite::Connection& db, std::string_view project_id) {
  const auto stored = db.query_optional_text("SELECT payload FROM cable_settings WHERE project_id=?1", project_id);
  if (!stored) return {};
  try {
    return common::from_text<CableSettings>(*stored);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return {};
  }
}

void materialize_type(sqlite::Connection& db, const CableType& received) {
  if (received.deleted) {
    db.execute_cached("DELETE FROM cable_types WHERE id=?1", received.id);
    return;
  }
  if (!received.sync_valid()) return;
  if (const auto holder = db.query_optional_text_cached(
          "SELECT id FROM cable_types WHERE name=?1 COLLATE NOCASE AND id<>?2 LIMIT 1", received.name, received.id)) {
    if (*holder < received.id) return;
    db.execute_cached("DELETE FROM cable_types WHERE id=?1", *holder);
  }
  db.execute_cached(
      "INSERT INTO cable_types(id,name,kind,count,section_mm2,symbol,updated_at) VALUES(?1,?2,?3,?4,?5,?6,'') "
      "ON CONFLICT(id) DO UPDATE SET name=excluded.name,kind=excluded.kind,count=excluded.count,"
      "section_mm2=excluded.section_mm2,symbol=excluded.symbol,updated_at=excluded.updated_at",
      received.id, received.name, received.kind, static_cast<std::int64_t>(received.count), received.section_mm2,
      received.symbol);
}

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
    throw;
  } catch (const std::exception&) {
    throw AppError::validation("Fiche câble locale illisible.");
  }
}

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
  found.bind(1, cable.poste_id).bind(2, project_id).bind(3, cable.centre_id);
  if (found.step()) {
    cable.centre = std::string(common::trim_unicode_whitespace(found.column_optional_text(0).value_or("")));
    return;
  }
  if (stored != nullptr && stored->centre_id == cable.centre_id && stored->poste_id == cable.poste_id) {
    cable.centre = stored->centre;
    return;
  }
  throw AppError::validation("Ce centre n’existe pas pour le poste du câble (Données d’entrée).");
}

void purge_local(sqlite::Connection& db, std::string_view sheet_id) {
  db.execute("DELETE FROM cable_life_history WHERE cable_id=?1", sheet_id);
  db.execute("DELETE FROM cable_lives WHERE id=?1", sheet_id);
}

bool purged(const sqlite::Connection& db, std::string_view sheet_id) {
  return db.query_int_cached(
             "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE kind='fiche_vie_cable' AND entity_id=?1 AND "
             "status<>'superseded' AND json_extract(request_json,'$.payload.data.deleted')=1) OR "
             "EXISTS(SELECT 1 FROM sync_bases WHERE kind='fiche_vie_cable' AND entity_id=?1 AND "
             "json_extract(state_json,'$.payload.data.deleted')=1)",
             sheet_id) != 0;
}

void materialize(sqlite::Connection& db, const sync_protocol::State& received, const FicheVieCable& record) {
  const std::string sheet_id = received.entity_id.to_string();
  const std::string project_id = received.project_id.to_string();
  if (record.deleted) {
    purge_local(db, sheet_id);
    return;
  }
  if (!record.valid()) return;
  if (const auto holder = db.query_optional_text_cached(
          "SELECT id FROM cable_lives WHERE project_id=?1 AND name=?2 COLLATE NOCASE AND id<>?3 LIMIT 1", project_id,
          record.name, sheet_id))
    rename_local(db, project_id, *holder, received);
  const std::string payload = compact(record, "Fiche câble reçue illisible.");
  db.execute_cached(
      "INSERT INTO cable_lives(id,project_id,name,revision,payload,updated_at) VALUES(?1,?2,?3,1,?4,?5) "
      "ON CONFLICT(id) DO UPDATE SET name=excluded.name,revision=cable_lives.revision+1,payload=excluded.payload,"
      "updated_at=excluded.updated_at",
      sheet_id, project_id, record.name, payload, received.accepted_at);
  const std::int64_t revision = db.query_int_cached("SELECT revision FROM cable_lives WHERE id=?1", sheet_id);
  sheet_revisions::record(db, history_table, sheet_id, revision, payload, received.author_id.to_string(),
                          received.author_name, received.accepted_at);
}

}  // namespace commands::fiches_vie_cables
