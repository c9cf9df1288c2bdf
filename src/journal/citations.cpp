/*
 * Searches the JSON of local documents, accepted states and journalled plans for a file's
 * identifier; the purged-file repair gives a file a new identity only when the first search finds
 * a document and the other two find nothing.
 */
#include "journal/citations.hpp"

namespace journal {

std::vector<CitingDocument> active_documents_citing(const sqlite::Connection& db, const std::string& project,
                                                    const std::string& source) {
  std::vector<CitingDocument> documents;
  // A payload without `deleted` counts as active, and EXISTS yields one row per document however
  // often it cites the file.
  const sqlite::CachedStatement rows = db.cached(
      "SELECT d.id,d.payload FROM project_documents d WHERE d.project_id=?1 AND "
      "coalesce(json_extract(d.payload,'$.deleted'),0)=0 AND EXISTS(SELECT 1 FROM json_tree(d.payload) j WHERE "
      "j.value=?2) ORDER BY d.id");
  rows->bind_all(project, source);
  while (rows->step()) documents.push_back({rows->column_text(0), rows->column_text(1)});
  return documents;
}

bool received_state_cites(const sqlite::Connection& db, const std::string& project, const std::string& source) {
  // The project comes from the state's own JSON, so a state without `projectId` never matches.
  return db.query_int_cached(
             "SELECT EXISTS(SELECT 1 FROM sync_bases b,json_tree(b.state_json) j WHERE "
             "b.kind IN('project_document','geo_plan') AND json_extract(b.state_json,'$.projectId')=?1 AND "
             "j.value=?2)",
             project, source) != 0;
}

bool unsent_plan_cites(const sqlite::Connection& db, const std::string& project, const std::string& source) {
  // Refused plans count too: a `rejected` or `quarantined` one still keeps the file's identity.
  return db.query_int_cached(
             "SELECT EXISTS(SELECT 1 FROM sync_outbox o,json_tree(o.request_json) j WHERE o.kind='geo_plan' "
             "AND o.status IN('pending','blocked','rejected','conflict','quarantined') AND o.project_id=?1 AND "
             "j.value=?2)",
             project, source) != 0;
}

}  // namespace journal
