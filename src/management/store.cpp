/*
 * Lists the folder, fetches stored files and applies the changes to documents, each in one
 * transaction opened here. A change loads the stored document and hands both the old and the new
 * one to commit, with the revision loaded. Saving and deleting require the revision the caller
 * last saw, while write_reading takes the current one. An exception on the way leaves before
 * transaction.commit() is reached.
 */
#include "management/store.hpp"

#include "database/audit.hpp"
#include "management/ocr.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <span>

namespace management {

using domain::AppError;

namespace {

// The stored document `id` at `expected_revision`, loaded for a change.
StoredDocument loaded_at(const sqlite::Connection& db, std::string_view id, std::int64_t expected_revision,
                         std::int64_t now) {
  // Called inside the transaction that writes, so the revision checked is the one being changed. A
  // caller who saw revision 3 is refused once the store is at 4, and so cannot overwrite the newer
  // content.
  StoredDocument stored = load(db, id, now);
  if (stored.revision != expected_revision) throw AppError::validation(std::string(stale_revision));
  return stored;
}

}  // namespace

std::vector<DocumentView> folder_items(const sqlite::Connection& db, std::string_view project_id) {
  std::vector<DocumentView> items;
  sqlite::Statement rows =
      db.prepare("SELECT id,revision,payload FROM project_documents WHERE project_id=?1 ORDER BY updated_at DESC");
  rows.bind(1, project_id);
  while (rows.step()) {
    // An error from decode ends the whole listing, whereas search skips such a row.
    ProjectDocument document = decode(rows.column_view(2));
    // A deleted document keeps its row as a tombstone, so it has to be left out here.
    if (document.deleted) continue;
    items.push_back(view(db, rows.column_text(0), rows.column_int(1), std::move(document)));
  }
  return items;
}

StoredFile stored_file(const sqlite::Connection& db, std::string_view project_id, std::string_view hash,
                       bool with_extracts) {
  // Without `with_extracts`, the hash of a text extract gives the same error as a hash that is not
  // stored.
  sqlite::Statement row =
      db.prepare(with_extracts ? "SELECT kind,bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2"
                               : "SELECT kind,bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND kind<>'md'");
  row.bind(1, project_id).bind(2, hash);
  if (!row.step()) throw AppError::validation(std::string(file_not_received));
  return StoredFile{row.column_text(0), row.column_blob(1)};
}

DocumentVersion& version_of(ProjectDocument& document, std::string_view version_id) {
  const auto found = std::ranges::find(document.versions, version_id, &DocumentVersion::id);
  if (found == document.versions.end()) throw AppError::validation("Version introuvable.");
  // The reference points into `document.versions`: it is valid only while that document lives and
  // its list of versions is not resized.
  return *found;
}

DocumentView save_document(sqlite::Connection& db, const Writer& writer, std::string_view id,
                  std::int64_t expected_revision, const ProjectDocument& document) {
  sqlite::Transaction transaction(db);
  const StoredDocument stored = loaded_at(db, id, expected_revision, writer.now);
  DocumentView written = commit(db, writer, stored.project_id, id, stored.revision, &stored.document, document);
  transaction.commit();
  return written;
}

void delete_document(sqlite::Connection& db, const Writer& writer, std::string_view id, std::int64_t expected_revision,
                     ErasePages erase_pages) {
  sqlite::Transaction transaction(db);
  const StoredDocument stored = loaded_at(db, id, expected_revision, writer.now);
  commit(db, writer, stored.project_id, id, stored.revision, &stored.document, stored.document.tombstone());
  // Works from the document loaded before the tombstone was written, and in the same transaction,
  // so the deletion, the purge and the audit entry are committed together.
  purge_local(db, stored.project_id, id, stored.document, erase_pages);
  database::audit(db, writer.user.id, "project_document.delete", "project_document", std::string(id));
  transaction.commit();
}

DocumentView import_document(sqlite::Connection& db, const Writer& writer, const ImportRequest& request,
                    const ImportedFile& file) {
  sqlite::Transaction transaction(db);
  DocumentView written = import_file(db, writer, request, file);
  transaction.commit();
  return written;
}

DocumentView write_reading(sqlite::Connection& db, const Writer& writer, std::string_view id,
                           std::string_view version_id, std::string_view kind, const OcrAnswer& read) {
  sqlite::Transaction transaction(db);
  // No expected revision here: the reading is applied to the document as it is now, which keeps
  // changes saved while the OCR ran. If the version has gone in the meantime, version_of throws.
  const StoredDocument stored = load(db, id, writer.now);
  ProjectDocument changed = stored.document;
  DocumentVersion& version = version_of(changed, version_id);
  // ocr_answer writes a marker for each page, so only an answer without pages is blank. The
  // version then keeps its earlier extract, and the annotation is still applied.
  if (!common::is_blank(read.extract)) {
    const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(read.extract.data()),
                                             read.extract.size());
    // Stored as "md", the kind refresh_document looks for under `text_hash`. When this is the last
    // version, a new hash makes the next search that has terms cut the passages again.
    auto [source_id, hash] = store_file(db, stored.project_id, extract_name(version.name), "md", text);
    version.text_source_id = source_id;
    version.text_hash = std::move(hash);
  }
  apply_annotation(version, kind, read.annotation);
  DocumentView written = commit(db, writer, stored.project_id, id, stored.revision, &stored.document, changed);
  transaction.commit();
  return written;
}

}  // namespace management
