// The work sheets' store beside their commands: the reference document's
// id, the received versions, the permanent deletion with the scan, and the
// stored document's members.
#include "fiches_travail/fiches_travail.hpp"

#include "domain/app_error.hpp"
#include "project_documents/project_documents.hpp"

namespace commands::fiches_travail {
namespace {

using domain::AppError;
using nlohmann::json;
using sync_protocol::fiche_travail::FicheTravail;

constexpr std::string_view reference_mask = "oseevp-ofstjmi-h";

}  // namespace

std::optional<std::string> scan_of(const nlohmann::json& doc) {
  const auto source = sync_protocol::fiche_travail::scan_source(doc);
  if (!source) return std::nullopt;
  return source->to_string();
}

std::optional<std::string> date_of(const nlohmann::json& doc) {
  const auto date = doc.find("date");
  if (date == doc.end() || !date->is_string()) return std::nullopt;
  return date->get<std::string>();
}

std::string reference_id(const common::Uuid& project) {
  common::Uuid::Bytes bytes = project.bytes();
  for (std::size_t k = 0; k < bytes.size(); ++k)
    bytes[k] = static_cast<std::uint8_t>(bytes[k] ^ static_cast<std::uint8_t>(reference_mask[k]));
  return common::Uuid(bytes).to_string();
}

void purge_scan(sqlite::Connection& db, std::string_view project_id, std::string_view source_id) {
  db.execute("DELETE FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2", project_id, source_id);
  db.execute("DELETE FROM geo_sources WHERE project_id=?1 AND id=?2", project_id, source_id);
}

void purge_local(sqlite::Connection& db, std::string_view id) {
  std::optional<std::pair<std::string, std::string>> stored;
  {
    sqlite::Statement row = db.prepare("SELECT project_id,payload FROM fiches_travail WHERE id=?1");
    row.bind(1, id);
    if (row.step()) stored.emplace(row.column_text(0), row.column_text(1));
  }
  db.execute("DELETE FROM fiches_travail WHERE id=?1", id);
  if (!stored) return;
  if (const auto scan = scan_of(decode(stored->second))) purge_scan(db, stored->first, *scan);
}

bool purged(const sqlite::Connection& db, std::string_view id) {
  return db.query_int_cached(
             "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE kind='fiche_travail' AND entity_id=?1 AND "
             "status<>'superseded' AND json_extract(request_json,'$.payload.data.deleted')=1)\n"
             "OR EXISTS(SELECT 1 FROM sync_bases WHERE kind='fiche_travail' AND entity_id=?1 AND "
             "json_extract(state_json,'$.payload.data.deleted')=1)",
             id) != 0;
}

void materialize(sqlite::Connection& db, const sync_protocol::State& state, const FicheTravail& sheet) {
  const std::string id = state.entity_id.to_string();
  const std::string project_id = state.project_id.to_string();
  if (sheet.deleted) return purge_local(db, id);
  if (!sheet.valid()) throw AppError::validation("Fiche de travail reçue invalide.");
  const std::optional<std::string> scan = scan_of(sheet.doc);
  {
    sqlite::Statement row = db.prepare("SELECT payload FROM fiches_travail WHERE id=?1");
    row.bind(1, id);
    if (row.step()) {
      const std::optional<std::string> stored_scan = scan_of(decode(row.column_text(0)));
      if (stored_scan && stored_scan != scan) purge_scan(db, project_id, *stored_scan);
    }
  }
  std::string payload;
  try {
    payload = project_documents::compact(sheet.doc);
  } catch (const json::exception&) {
    throw AppError::validation("Fiche de travail reçue illisible.");
  }
  db.execute_cached(
      "INSERT INTO fiches_travail(id,project_id,doc_type,sheet_date,revision,payload,updated_at) "
      "VALUES(?1,?2,?3,?4,1,?5,?6) ON CONFLICT(id) DO UPDATE SET sheet_date=excluded.sheet_date,"
      "revision=fiches_travail.revision+1,payload=excluded.payload,updated_at=excluded.updated_at",
      id, project_id, std::string(sheet.doc_type()), date_of(sheet.doc), payload, state.accepted_at);
}

json decode(std::string_view payload) {
  return project_documents::decode(payload, "Fiche de travail locale illisible.");
}

}  // namespace commands::fiches_travail
