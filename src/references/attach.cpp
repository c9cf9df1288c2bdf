/*
 * Brings local PDFs into the documents, editions and files of the library by two separate paths.
 * attach checks the user, the edition and the PDF, writes the content to the object store under
 * its digest, then has record_attachment write the rows in one transaction. Files and database
 * cannot commit together, so recover runs on both sides of that step to bring the store back in
 * line with the rows. adopt touches rows alone and relies on its caller's transaction to undo a
 * run that fails halfway.
 */
#include "references/attach.hpp"

#include "account/rights.hpp"
#include "account/guard.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "domain/app_error.hpp"
#include "ns1/uid.hpp"
#include "references/catalog.hpp"
#include "references/catalog_rows.hpp"
#include "references/object_store.hpp"
#include "references/pdf_acceptance.hpp"
#include "references/usage_rules.hpp"

namespace references::catalog {

using domain::AppError;
using nlohmann::json;

namespace {

// A row that is not an object, a missing member and a member that is not text all give an empty
// string, so an edition without "versionDate" is stored with an empty date instead of failing.
std::string text_member(const json& row, std::string_view key) {
  const auto found = row.is_object() ? row.find(key) : row.end();
  return found != row.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// `revision` is the edition's revision before this attachment, already compared by attach; it is
// not compared again here.
void record_attachment(sqlite::Connection& db, const domain::User& user, const json& edition, const json& document,
                       std::int64_t revision, const std::string& file_id, const std::string& name,
                       const std::string& digest, std::uint32_t pages) {
  const std::string edition_id = edition["id"];
  const std::string at = now();
  sqlite::Transaction transaction(db);
  // With a reused file, file_id names the stored row, so this insert is skipped and that row keeps
  // its first name, number and title.
  db.execute_cached(
      "INSERT OR IGNORE INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
      "original_name,notes,created_by,created_at) VALUES(?1,?2,?3,?4,?5,'document','',?6,?7,?8,'',?9,?10)",
      file_id, text_member(document, "number"), text_member(document, "title"), text_member(edition, "label"),
      text_member(edition["metadata_json"], "versionDate"), static_cast<std::int64_t>(pages), digest, name, user.id,
      at);
  db.execute_cached("INSERT OR IGNORE INTO reference_edition_files (edition_id,file_id) VALUES(?1,?2)", edition_id,
                    file_id);
  db.execute_cached("UPDATE reference_editions SET revision=revision+1,updated_by=?2,updated_at=?3 WHERE id=?1",
                    edition_id, user.id, at);
  // The approval must name the revision that the update above has just produced: an edition read
  // at 4 is now at 5, and 5 is what gets approved. When accounts are enabled no approval is
  // written here.
  if (!account::enabled())
    db.execute_cached(
        "INSERT INTO reference_validations (id,edition_id,edition_revision,document_revision,decision,scope,actor_id,"
        "created_at) VALUES(?1,?2,?3,?4,'approved','Import administrateur',?5,?6)",
        ns1::uid(), edition_id, revision + 1, document["revision"].get<std::int64_t>(), user.id, now());
  history(db, user, text_member(document, "id"), "file_attached", json(),
          json{{"edition", edition_id}, {"file", file_id}, {"originalName", name}, {"sha256", digest}});
  transaction.commit();
}

}  // namespace

std::string chosen_file_name(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // The lossy conversion replaces invalid bytes, so a name that comes back different was not valid
  // UTF-8. A path ending in a separator has an empty last component and is refused too.
  if (name.empty() || common::to_utf8_lossy(name) != name) throw AppError::validation("Nom de fichier invalide.");
  return name;
}

// Rights and revision are settled before the PDF is read, and the database questions about its
// name and content need the digest from check_pdf, so they come after it.
json attach(sqlite::Connection& db, const std::filesystem::path& objects, const domain::User& user,
            const std::string& edition_id, std::int64_t revision, const std::filesystem::path& path, bool reuse) {
  account::require_editor_permission("references.edit");
  if (user.role != domain::Role::admin)
    throw AppError::forbidden("Gestion documentaire réservée aux administrateurs.");
  if (edition_id.starts_with("official-")) throw AppError::validation("Édition officielle en lecture seule.");
  const json edition = one(db, "reference_editions", edition_id);
  check_revision(edition, revision);
  const json document = one(db, "reference_documents", text_member(edition, "document_id"));
  const std::vector<std::uint8_t> bytes = read_chosen_pdf(path);
  const CheckedPdf checked = check_pdf(bytes);
  const std::uint32_t pages = checked.accepted_pages();
  const std::string& digest = checked.digest;
  const std::string name = chosen_file_name(path);
  std::optional<std::string> stored;
  try {
    // Applies even with `reuse`: if "IN 1.pdf" is stored with one digest, the same name with
    // another is refused. The same name with the same digest goes on to the reuse question.
    if (db.query_int_cached("SELECT EXISTS(SELECT 1 FROM reference_files WHERE original_name=?1 AND sha256<>?2)",
                            name, digest) != 0)
      throw AppError::validation(
          "Même nom, contenu différent : renommez explicitement le nouveau fichier. Aucun écrasement.");
    // Several rows may share a digest; the lowest rowid makes the choice the same each time.
    stored = db.query_optional_text_cached("SELECT id FROM reference_files WHERE sha256=?1 ORDER BY rowid LIMIT 1",
                                           digest);
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
  if (stored && !reuse)
    throw AppError::validation("Ce contenu est déjà conservé. Cochez Réutiliser le fichier identique pour confirmer.");
  // Asking for reuse when nothing is stored is no error: the file simply gets a new identifier.
  const std::string file_id = stored.value_or(ns1::uid());
  // Must come before store_object, because until record_attachment commits no row names a newly
  // written object.
  recover(db, objects);
  store_object(objects, digest, bytes);
  try {
    // The inner handler turns database errors into AppError so that the outer one cleans up after
    // both kinds.
    try {
      record_attachment(db, user, edition, document, revision, file_id, name, digest, pages);
    } catch (const sqlite::Error& failure) {
      throw AppError::from(failure);
    }
  } catch (const AppError&) {
    // A failure of the cleanup is dropped so that the rethrow below still reports why the
    // attachment failed.
    try {
      recover(db, objects);
    } catch (const AppError&) {
    }
    throw;
  }
  return json{{"id", file_id}, {"sha256", digest}};
}

// Each pass ends by linking its file, which takes it out of the selection, so a second run skips
// it. Take F1 and F2 with the same number and kind, versions "1" and "2", F1 visited first and no
// document matching: F1 creates document F1 and edition F1, then F2 finds document F1 through that
// link and adds edition F2.
void adopt(sqlite::Connection& db) {
  try {
    for (const json& file : rows(db,
                                 "SELECT * FROM reference_files f WHERE f.created_by IS NOT NULL AND NOT EXISTS("
                                 "SELECT 1 FROM reference_edition_files x WHERE x.file_id=f.id)")) {
      const std::string file_id = file["id"];
      const std::string by = file["created_by"];
      const std::string at = file["created_at"];
      // Documents with a "deleteDocument" entry in their history are passed over, so a file does
      // not land in a deleted one.
      const std::string document_id =
          db.query_optional_text_cached(
                "SELECT d.id FROM reference_documents d JOIN reference_editions e ON e.document_id=d.id "
                "JOIN reference_edition_files x ON x.edition_id=e.id JOIN reference_files f ON f.id=x.file_id "
                "WHERE f.number=?1 AND f.kind=?2 AND NOT EXISTS(SELECT 1 FROM reference_history h "
                "WHERE h.document_id=d.id AND h.operation='deleteDocument') ORDER BY d.rowid LIMIT 1",
                file["number"].get<std::string>(), file["kind"].get<std::string>())
              .value_or(file_id);
      // One changed row means the document was really created; a found one is left as it is, with
      // its title, and gives zero.
      const bool new_document =
          db.execute_cached("INSERT OR IGNORE INTO reference_documents (id,number,title,created_by,created_at,"
                            "updated_by,updated_at) VALUES(?1,?2,?3,?4,?5,?4,?5)",
                            document_id, file["number"].get<std::string>(), file["title"].get<std::string>(), by,
                            at) == 1;
      const std::string category = file["category"];
      // A document that already existed keeps its classification, whatever category the file
      // carries.
      if (!category.empty() && new_document) {
        const std::string category_id =
            db.query_optional_text_cached(
                  "SELECT id FROM reference_categories WHERE kind='tag' AND name=?1 ORDER BY rowid LIMIT 1", category)
                .value_or(ns1::uid());
        db.execute_cached("INSERT OR IGNORE INTO reference_categories (id,name,kind) VALUES(?1,?2,'tag')",
                          category_id, category);
        db.execute_cached("INSERT OR IGNORE INTO reference_classification (document_id,category_id) VALUES(?1,?2)",
                          document_id, category_id);
      }
      const std::string version = file["version"];
      const std::string edition_id =
          db.query_optional_text_cached(
                "SELECT id FROM reference_editions WHERE document_id=?1 AND label=?2 ORDER BY rowid LIMIT 1",
                document_id, version)
              .value_or(file_id);
      // Takes effect for a new edition alone, as the insert below skips a found one. "versionDate"
      // is the key record_attachment later reads for files attached to this edition.
      const json metadata = {{"coverVersion", version},
                             {"nature", file["kind"]},
                             {"notes", file["notes"]},
                             {"provenance", "Catalogue local importé"},
                             {"versionDate", file["version_date"]}};
      db.execute_cached(
          "INSERT OR IGNORE INTO reference_editions (id,document_id,label,metadata_json,created_by,created_at,"
          "updated_by,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?5,?6)",
          edition_id, document_id, version, common::write_json(metadata), by, at);
      db.execute_cached("INSERT OR IGNORE INTO reference_edition_files (edition_id,file_id) VALUES(?1,?2)",
                        edition_id, file_id);
    }
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
}

}  // namespace references::catalog
