// What a deleted document leaves behind, erased.
#include "management/documents.hpp"

#include "geo/sources.hpp"

#include <string>

namespace management {

// Runs inside the caller's transaction. `stored` is the document as loaded before its tombstone,
// because its versions name the sources to examine.
void purge_local(sqlite::Connection& db, std::string_view project_id, std::string_view document_id,
                 const ProjectDocument& stored, ErasePages erase_pages) {
  // The search rows go first: their ids are found through the passages deleted next.
  db.execute_cached(
      "DELETE FROM project_document_fts WHERE id IN(SELECT id FROM project_document_passages WHERE document_id=?1)",
      document_id);
  db.execute_cached("DELETE FROM project_document_passages WHERE document_id=?1", document_id);
  erase_pages(db, document_id);
  for (const auto& version : stored.versions) {
    for (const auto& source : version.sources()) {
      const std::string source_id = source.first.to_string();
      // A source stays while its id appears anywhere in the text of another document, a plan or a
      // plan's history in this project. The deleted document's own row is left out by `id<>?2`.
      const bool cited =
          db.query_int_cached(
              "SELECT EXISTS(SELECT 1 FROM project_documents WHERE project_id=?1 AND id<>?2 AND "
              "instr(payload,?3)>0) OR EXISTS(SELECT 1 FROM geo_plans WHERE project_id=?1 AND "
              "instr(document_json,?3)>0) OR EXISTS(SELECT 1 FROM geo_plan_history h JOIN geo_plans g ON "
              "g.id=h.plan_id WHERE g.project_id=?1 AND instr(h.document_json,?3)>0)",
              project_id, document_id, source_id) != 0;
      if (!cited) geo::erase_source(db, project_id, source_id);
    }
  }
}

}  // namespace management
