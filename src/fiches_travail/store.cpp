// The work sheets' store: the list, the save and the deletion on the project
// documents' save road, the reference document's id, the received versions,
// the permanent deletion with the scan, and the stored document's members.
#include "fiches_travail/fiches_travail.hpp"
#include "geo/sources.hpp"

#include "common/date.hpp"
#include "common/uuid.hpp"
#include "database/stamps.hpp"
#include "domain/app_error.hpp"
#include "journal/business_sync.hpp"
#include "missions/missions.hpp"
#include "project_documents/project_documents.hpp"

namespace fiches_travail {
namespace {

using domain::AppError;
using nlohmann::json;
using sync_protocol::fiche_travail::FicheTravail;

// Holds sixteen characters, one for each byte of a UUID. reference_id mixes them into the
// project's id, so another mask would give each project another reference id, and save would no
// longer find the reference documents already stored.
constexpr std::string_view reference_mask = "oseevp-ofstjmi-h";

constexpr project_documents::Table table{"fiches_travail", "doc_type", "sheet_date", "work_sheet", "work_sheet",
                                         "Fiche de travail locale illisible."};

}  // namespace

AppError invalid_sheet() { return AppError::validation("Fiche de travail invalide ou trop volumineuse."); }

// Both kinds of document come from the same table and are told apart by their type. `consignes`
// stays null when the project has no reference document; everything else goes into `items`.
json list(const sqlite::Connection& db, std::string_view project_id, const domain::User& user) {
  json items = json::array();
  json consignes = nullptr;
  project_documents::each(db, table, project_id, true,
                          [&](std::string id, std::string doc_type, std::int64_t revision, json doc) {
                            json entry = project_documents::item(std::move(id), revision, std::move(doc));
                            if (doc_type == "consignes")
                              consignes = std::move(entry);
                            else
                              items.push_back(std::move(entry));
                          });
  return json{{"canEdit", user.role != domain::Role::reader},
              {"consignes", std::move(consignes)},
              {"items", std::move(items)}};
}

// The checks on the document itself run first, then those that need the stored row, then the
// writes. Row, journal operation, scan erasure and audit event share one transaction, so a refusal
// thrown on the way leaves none of them committed.
json save(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
          const std::optional<std::string>& id, std::int64_t expected_revision, json doc) {
  const std::string stamp = database::rfc3339_utc_now();
  const std::string author = domain::author_label(user);

  // This check comes first because the member lookups below expect an object.
  if (!doc.is_object()) throw AppError::validation("Fiche de travail invalide.");
  const std::string doc_type = project_documents::text_member(doc, "docType");
  if (doc_type != "fiche" && doc_type != "consignes") throw AppError::validation("Fiche de travail invalide.");
  const bool reference = doc_type == "consignes";
  // A plain sheet needs a date that parses. The reference document passes without one, and
  // whatever text it holds there is stored as it stands.
  const std::optional<std::string> date = date_of(doc);
  if (!reference && (!date || !common::parse_date(*date))) throw AppError::validation("Date de la fiche invalide.");
  if (reference)
    if (const std::optional<std::string> refusal = nameless_row(doc)) throw AppError::validation(*refusal);
  // The reference document's id is computed from the project. A plain sheet may not use that id,
  // or it would occupy the row where the reference is looked up.
  const std::string derived = reference_id(missions::identifier(project_id));
  if (!reference && id == derived) throw AppError::validation("Fiche de travail invalide.");
  // For a reference document the caller's `id` plays no part: the derived id replaces it, whether
  // this is the first save or a later one.
  const std::optional<std::string> target = reference ? std::optional(derived) : id;

  sqlite::Transaction transaction(db);
  std::optional<json> before;
  std::optional<std::string> stored_scan;
  if (target) {
    if (const auto stored = project_documents::stored(db, table, *target, true, "payload")) {
      if (stored->project_id != project_id || stored->type != doc_type)
        throw AppError::validation("Fiche de travail d’un autre chantier.");
      // Guards against two editors overwriting each other: if the row is at revision 5 and the
      // caller read 4, the save is refused and nothing is written.
      if (stored->revision != expected_revision)
        throw AppError::validation("La fiche a été modifiée ailleurs : rechargez-la avant de continuer.");
      // The old document is kept for the stamp, and its scan is noted now because the write below
      // replaces the payload that names it.
      before = decode(stored->read.value_or(""));
      stored_scan = scan_of(*before);
    }
  }
  std::string sheet_id;
  if (before) {
    sheet_id = *target;
  } else {
    // Without a stored row, a revision other than 0 means the caller edited a sheet that is gone,
    // and an id on a plain sheet names one that does not exist. Both are refused rather than
    // created anew.
    if (expected_revision != 0 || (!reference && id)) throw AppError::validation("Fiche de travail introuvable.");
    sheet_id = reference ? derived : common::Uuid::v4().to_string();
  }
  project_documents::stamp(doc, before ? &*before : nullptr, author, stamp);

  // The record takes the document over (no copy of its tree); the answer
  // gives it back.
  FicheTravail record{std::move(doc), false};
  if (!record.valid()) throw invalid_sheet();
  // The scan is looked up only when it differs from the stored one. A sheet received from another
  // workstation may name a scan that has not arrived here yet, and it must remain editable.
  const std::optional<std::string> scan = scan_of(record.doc);
  if (scan && scan != stored_scan &&
      db.query_int("SELECT EXISTS(SELECT 1 FROM geo_sources WHERE project_id=?1 AND id=?2)", project_id, *scan) == 0)
    throw AppError::validation("Scan de la fiche introuvable sur ce poste : importez-le à nouveau.");
  const std::string payload = project_documents::compact(record.doc, "Fiche de travail invalide.");

  // A creation arrives with 0 and is stored as revision 1; a sheet read at 4 becomes 5.
  const std::int64_t revision = expected_revision + 1;
  const std::optional<std::string> sheet_date = date_of(record.doc);
  project_documents::write(db, table, {sheet_id, project_id, doc_type, sheet_date, revision, payload, stamp},
                           expected_revision > 0);
  journal::fiche_travail(db, project_id, sheet_id, record);
  // Erases the former scan once the row no longer names it, whether the sheet took another scan or
  // dropped it. An unchanged scan stays.
  if (stored_scan && scan != stored_scan) purge_scan(db, project_id, *stored_scan);
  project_documents::audit(db, table, user.id, "save", sheet_id);
  transaction.commit();
  // The document is moved out of the record here, so nothing may read `record.doc` after this
  // point.
  return project_documents::item(sheet_id, revision, std::move(record.doc));
}

void remove(sqlite::Connection& db, const domain::User& user, std::string_view project_id, std::string_view id,
            std::int64_t expected_revision) {
  const std::optional<project_documents::Stored> stored = project_documents::stored(db, table, id, true, "");
  if (!stored) throw AppError::validation("Fiche de travail introuvable.");
  // The type test also keeps the reference document from being deleted by this road.
  if (stored->project_id != project_id || stored->type != "fiche")
    throw AppError::validation("Fiche de travail d’un autre chantier.");
  if (stored->revision != expected_revision)
    throw AppError::validation("La fiche a été modifiée ailleurs : rechargez-la avant de la supprimer.");
  sqlite::Transaction transaction(db);
  // The deletion is journaled as a record with a null document and the deleted flag, the form that
  // `purged` looks for and `materialize` erases on.
  journal::fiche_travail(db, project_id, id, FicheTravail{nullptr, true});
  purge_local(db, id);
  project_documents::audit(db, table, user.id, "delete", id);
  transaction.commit();
}

// Gives the id in the form `to_string` writes, so that two scans can be compared as plain texts.
std::optional<std::string> scan_of(const nlohmann::json& doc) {
  const auto source = sync_protocol::fiche_travail::scan_source(doc);
  if (!source) return std::nullopt;
  return source->to_string();
}

// Returns the text without checking that it is a date; save parses it separately. A null document
// has no members and gives nullopt.
std::optional<std::string> date_of(const nlohmann::json& doc) {
  const auto date = doc.find("date");
  if (date == doc.end() || !date->is_string()) return std::nullopt;
  return date->get<std::string>();
}

// XORs the project's id byte by byte with the mask. The result depends on nothing else, so two
// workstations saving the reference of one project write the same id, and two projects never share
// one.
std::string reference_id(const common::Uuid& project) {
  common::Uuid::Bytes bytes = project.bytes();
  for (std::size_t k = 0; k < bytes.size(); ++k)
    bytes[k] = static_cast<std::uint8_t>(bytes[k] ^ static_cast<std::uint8_t>(reference_mask[k]));
  return common::Uuid(bytes).to_string();
}

void purge_scan(sqlite::Connection& db, std::string_view project_id, std::string_view source_id) {
  geo::erase_source(db, project_id, source_id);
}

// The row is read before it is deleted, because its payload is what names the scan to erase. The
// inner block ends the SELECT before the DELETE runs. An unknown id erases nothing and is no
// error.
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

// True while a deletion is waiting or sent in the outbox, or already part of the accepted state.
// SQLite's json_extract reads a JSON true as 1, hence the comparison.
bool purged(const sqlite::Connection& db, std::string_view id) {
  return db.query_int_cached(
             "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE kind='fiche_travail' AND entity_id=?1 AND "
             "status NOT IN('superseded','rejected','quarantined') AND "
             "json_extract(request_json,'$.payload.data.deleted')=1)\n"
             "OR EXISTS(SELECT 1 FROM sync_bases WHERE kind='fiche_travail' AND entity_id=?1 AND "
             "json_extract(state_json,'$.payload.data.deleted')=1)",
             id) != 0;
}

void materialize(sqlite::Connection& db, const sync_protocol::State& state, const FicheTravail& sheet) {
  const std::string id = state.entity_id.to_string();
  const std::string project_id = state.project_id.to_string();
  // Tested before validity, since a deletion may carry a null document.
  if (sheet.deleted) return purge_local(db, id);
  if (!sheet.valid()) throw AppError::validation("Fiche de travail reçue invalide.");
  const std::optional<std::string> scan = scan_of(sheet.doc);
  {
    // Looks for the scan of the version about to be replaced. After the upsert nothing in this row
    // would name it, and it would stay behind in the sources.
    sqlite::Statement row = db.prepare("SELECT payload FROM fiches_travail WHERE id=?1");
    row.bind(1, id);
    if (row.step()) {
      const std::optional<std::string> stored_scan = scan_of(decode(row.column_text(0)));
      if (stored_scan && stored_scan != scan) purge_scan(db, project_id, *stored_scan);
    }
  }
  const std::string payload = project_documents::compact(sheet.doc, "Fiche de travail reçue illisible.");
  // The revision counts this workstation's writes: 1 for a new row, otherwise one more than
  // before. A save begun on the earlier revision is then refused. Project and type keep their
  // first values.
  db.execute_cached(
      "INSERT INTO fiches_travail(id,project_id,doc_type,sheet_date,revision,payload,updated_at) "
      "VALUES(?1,?2,?3,?4,1,?5,?6) ON CONFLICT(id) DO UPDATE SET sheet_date=excluded.sheet_date,"
      "revision=fiches_travail.revision+1,payload=excluded.payload,updated_at=excluded.updated_at",
      id, project_id, std::string(sheet.doc_type()), date_of(sheet.doc), payload, state.accepted_at);
}

json decode(std::string_view payload) { return project_documents::decode(payload, table.unreadable); }

// Deletes the rows in one statement without reading their payloads, so the scans they name are not
// erased here.
void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM fiches_travail WHERE project_id=?1", project_id);
}

}  // namespace fiches_travail
