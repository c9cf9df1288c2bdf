// The cached page readings of a document (document_ocr_pages), as the purge
// of a deleted management document erases them:
//
//   management::purge_local(db, project_id, document_id, stored, collection::erase_pages);
#pragma once

#include "sqlite/sqlite.hpp"

#include <string_view>

namespace collection {

/// Every cached page reading of the document, inside the caller's
/// transaction.
void erase_pages(sqlite::Connection& db, std::string_view document_id);

/// The project deletion's erasure of the project's rows: the cached page
/// readings of its documents, inside the caller's transaction, after the
/// tombstone that lets the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace collection
