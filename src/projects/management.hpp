// The management folder of a project as other areas read it: one document
// loaded whole, and the validities of the tools and qualifications that have
// run out or run out within 30 days.
#pragma once

#include "sqlite/sqlite.hpp"

#include "sync_protocol/project_document.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace projects::management {

/// One document of project_documents as stored.
struct StoredDocument {
  std::string project_id;
  std::int64_t revision = 0;
  sync_protocol::project_document::ProjectDocument document;
};

/// The stored payload read as a document; Validation "Document local
/// illisible." otherwise.
sync_protocol::project_document::ProjectDocument decode(std::string_view payload);

/// The document `document_id`: Validation "Document introuvable." without
/// its row, Forbidden when this profile may not use its project, then the
/// payload decoded.
StoredDocument load(const sqlite::Connection& db, std::string_view document_id, std::int64_t now);

struct AlertCounts {
  std::int64_t expired = 0;
  std::int64_t soon = 0;  // from today to today + 30 days, inclusive
};

/// Over the last version's extract of each document of the project that
/// reads as a project document and is neither archived nor without versions: the tools' dateValidite of section 105.01; the qualifications'
/// suspension date when it reads and is before today, else their
/// finValidite, and the electrical qualifications' finValidite, of section
/// 105.00. `today` is the local date.
AlertCounts alert_counts(const sqlite::Connection& db, std::string_view project_id,
                         std::chrono::year_month_day today);
AlertCounts alert_counts(const sqlite::Connection& db, std::string_view project_id);

}  // namespace projects::management
