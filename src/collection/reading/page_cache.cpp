/*
 * Deletes the cached OCR rows of one document or of a whole project; neither function opens a
 * transaction of its own.
 */
#include "collection/reading/page_cache.hpp"

namespace collection {

void erase_pages(sqlite::Connection& db, std::string_view document_id) {
  db.execute_cached("DELETE FROM document_ocr_pages WHERE document_id=?1", document_id);
}

void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM document_ocr_pages WHERE project_id=?1", project_id);
}

}  // namespace collection
