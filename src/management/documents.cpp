/*
 * Saves project documents as serialised rows and answers with views of them. A write goes through
 * commit, which checks role, project and change rule, then updates the row, the journal and the
 * audit on the caller's connection, and finishes in view. Nothing here opens a transaction, so the
 * caller's must enclose these statements for them to stand or fall together. The smaller helpers
 * clean or look up values that end up in documents.
 */
#include "management/documents.hpp"

#include "geo/sources.hpp"
#include "journal/business_sync.hpp"
#include "common/date.hpp"
#include "common/hash.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "doors/project_access.hpp"
#include "projects/projects.hpp"

namespace management {

using domain::AppError;

const common::Record<DocumentView>& DocumentView::record() {
  static const common::Record<DocumentView> record{"DocumentView", {
      common::required("document", &DocumentView::document),
      common::required("id", &DocumentView::id),
      common::required("revision", &DocumentView::revision),
      common::optional("sync", &DocumentView::sync),
  }};
  return record;
}

DocumentView view(const sqlite::Connection& db, std::string id, std::int64_t revision, ProjectDocument document) {
  // The highest sequence wins: with rows 4 and 9 for this id, the status of 9 is returned. A
  // document without an outbox row gets no status.
  std::optional<std::string> sync = db.query_optional_text_cached(
      "SELECT status FROM sync_outbox WHERE kind='project_document' AND entity_id=?1 ORDER BY sequence DESC LIMIT 1",
      id);
  return DocumentView{std::move(document), std::move(id), revision, std::move(sync)};
}

// import_file stores this identity in created_by and uploaded_by, and commit hands it to
// change_allowed, so both sides of the change rule use the same kind of identifier.
std::string actor(const sqlite::Connection& db, const domain::User& user) {
  std::optional<std::string> account =
      db.query_optional_text_cached("SELECT account_id FROM cloud_profile_binding WHERE id=1");
  return account ? std::move(*account) : user.id;
}

// commit repeats the authority half of this test after its own reader refusal; a change to one
// must be carried to the other.
bool can_manage(const sqlite::Connection& db, const Writer& writer, std::string_view project_id) {
  return writer.user.role != domain::Role::reader &&
         project_access::authority(db, project_id, writer.administrator, writer.now) != project_access::agent;
}

DocumentView commit(sqlite::Connection& db, const Writer& writer, std::string_view project_id,
                    std::string_view document_id, std::int64_t stored_revision, const ProjectDocument* stored,
                    const ProjectDocument& proposed) {
  if (writer.user.role == domain::Role::reader) throw AppError::forbidden(std::string(reader_refused));
  // Called for its refusal alone; the result is not used.
  projects::active_project(db, project_id, writer.now);
  const bool manager =
      project_access::authority(db, project_id, writer.administrator, writer.now) != project_access::agent;
  const std::string by = actor(db, writer.user);
  // An engaged result is a refusal code, which refusal turns into the error; stored is null for a
  // creation.
  if (const auto refused = proposed.change_allowed(stored, by, manager)) throw refusal(*refused);
  // A stored revision of 4 becomes 5; without a stored document the result is 1, whatever
  // stored_revision holds.
  const std::int64_t revision = stored ? stored_revision + 1 : 1;
  std::string payload;
  try {
    // Serialised before the first statement that writes, so a failure here leaves row, journal and
    // audit untouched.
    payload = common::to_text(proposed);
  } catch (const std::exception&) {
    throw AppError::validation("Document invalide.");
  }
  const std::string stamp = database::rfc3339_utc_now();
  if (stored) {
    // The row is matched by id alone, without testing its current revision, so the load that
    // supplied stored_revision belongs in the same transaction.
    db.execute("UPDATE project_documents SET revision=?1,payload=?2,updated_at=?3 WHERE id=?4", revision, payload,
               stamp, document_id);
  } else {
    db.execute("INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5)",
               document_id, project_id, revision, payload, stamp);
  }
  // Journalled before view runs, because view reads the newest outbox status.
  journal::project_document(db, project_id, document_id, proposed);
  // The audit names the local user, whereas the change rule used the bound account when there is
  // one.
  database::audit(db, writer.user.id, "project_document.save", "project_document", std::string(document_id));
  return view(db, std::string(document_id), revision, proposed);
}

AppError refusal(std::string_view code) {
  if (code == "document_version_immutable")
    return AppError::validation("Une version déposée ne se remplace pas : importez une nouvelle version.");
  if (code == "document_manager_required")
    return AppError::forbidden(
        "Le dossier Management est tenu par le responsable VT du chantier. En tant qu’agent VT, vous le consultez.");
  // Any code not matched above ends here, so a new code gets this general message until it has its
  // own branch.
  return AppError::validation(
      "Document incomplet ou invalide : vérifiez le titre, la personne concernée et les dates (AAAA-MM-JJ).");
}

std::pair<common::Uuid, std::string> store_file(sqlite::Connection& db, std::string_view project_id,
                                               std::string_view name, std::string_view kind,
                                               std::span<const std::uint8_t> bytes) {
  std::string digest =
      common::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const common::Uuid id = common::Uuid::v4();
  geo::insert_source(db, id.to_string(), project_id, name, digest, kind, bytes);
  return {id, std::move(digest)};
}

std::string display_name(const domain::User& user) {
  const std::string joined = std::string(common::trim_unicode_whitespace(user.first_name)) + " " +
                             std::string(common::trim_unicode_whitespace(user.last_name));
  // The outer trim removes the joining space when one name is empty: "" and "B" give " B", then
  // "B"; two empty names give "".
  return std::string(common::trim_unicode_whitespace(joined));
}

std::optional<std::string> poste_name(const sqlite::Connection& db, std::string_view project_id,
                                      std::string_view installation_id) {
  // Both ids must match, so an installation of another project yields none.
  return db.query_optional_text_cached(
      "SELECT json_extract(fields_json,'$.name') FROM installations WHERE project_id=?1 AND id=?2", project_id,
      installation_id);
}

std::optional<std::string> iso(const nlohmann::json& value) {
  // Tested first because get_ref throws on a value that is not a string.
  if (!value.is_string()) return std::nullopt;
  const std::string_view trimmed = common::trim_unicode_whitespace(value.get_ref<const std::string&>());
  if (!common::parse_date(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM project_document_fts WHERE project_id=?1", project_id);
  db.execute("DELETE FROM project_document_passages WHERE project_id=?1", project_id);
  db.execute("DELETE FROM project_documents WHERE project_id=?1", project_id);
}

}  // namespace management
