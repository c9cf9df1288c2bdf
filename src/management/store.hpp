// The management folder's reads and writes as its commands make them, each
// on the connection of the held store; a write runs in one transaction of
// its own, so a refusal or a failure leaves nothing behind.
//
//   std::vector<DocumentView> items = management::folder_items(db, project_id);
//   DocumentView view = management::save_document(db, {user, administrator, now}, id, expected_revision, document);
#pragma once

#include "management/documents.hpp"
#include "management/import.hpp"
#include "management/readings.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace management {

/// The documents of the project that are not deleted, the last changed first.
std::vector<DocumentView> folder_items(const sqlite::Connection& db, std::string_view project_id);

/// A file of the project's store: its kind and bytes.
struct StoredFile {
  std::string kind;
  sqlite::Blob bytes;
};

/// The file of the project with SHA-256 `hash`; Validation file_not_received
/// without one. `with_extracts` false leaves the Markdown text extracts out.
StoredFile stored_file(const sqlite::Connection& db, std::string_view project_id, std::string_view hash,
                       bool with_extracts = true);

/// The version `version_id` of the document; Validation "Version
/// introuvable." otherwise.
DocumentVersion& version_of(ProjectDocument& document, std::string_view version_id);

/// Writes `document` over the stored document `id` at `expected_revision`
/// (Validation stale_revision at any other).
DocumentView save_document(sqlite::Connection& db, const Writer& writer, std::string_view id,
                  std::int64_t expected_revision, const ProjectDocument& document);

/// Writes the tombstone of the stored document `id` at `expected_revision`,
/// purges what it leaves behind (purge_local) and records
/// "project_document.delete".
void delete_document(sqlite::Connection& db, const Writer& writer, std::string_view id, std::int64_t expected_revision,
                     ErasePages erase_pages);

/// import_file in a transaction of its own.
DocumentView import_document(sqlite::Connection& db, const Writer& writer, const ImportRequest& request,
                    const ImportedFile& file);

/// Writes the service's reading of the version `version_id` on the document
/// as it now stands: the extract, when not blank, as a Markdown file of the
/// project, then what the annotation read with `kind` gives the version.
DocumentView write_reading(sqlite::Connection& db, const Writer& writer, std::string_view id,
                           std::string_view version_id, std::string_view kind, const OcrAnswer& read);

}  // namespace management
