// The project deletion's store: the counts of its summary, what its checks
// read, the tombstone and the erasure of the project's own rows.
#include "projects/deletion.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace projects {

void tombstone(sqlite::Connection& db, std::string_view project_id) {
  // OR IGNORE skips a row that a uniqueness constraint would refuse, so a tombstone already there
  // does not fail the deletion's transaction.
  db.execute("INSERT OR IGNORE INTO project_tombstones(project_id) VALUES(?1)", project_id);
}

void erase_project(sqlite::Connection& db, std::string_view project_id) {
  // Children before the rows they reference; the ITE sheets citing these went before.
  db.execute("DELETE FROM interventions WHERE project_id=?1", project_id);
  db.execute("DELETE FROM equipment WHERE project_id=?1", project_id);
  db.execute("DELETE FROM installations WHERE project_id=?1", project_id);
  db.execute("DELETE FROM sites WHERE project_id=?1", project_id);
  db.execute("DELETE FROM projects WHERE id=?1", project_id);
}

nlohmann::json summary(const sqlite::Connection& db, std::string_view project_id) {
  nlohmann::json counts = nlohmann::json::object();
  // Runs one counting query with the project as ?1 and files the result under `key`.
  // nlohmann::json keeps its keys sorted, so the order of the answer comes from the key names, not
  // from the order of these calls.
  const auto count = [&](const char* key, std::string_view sql) { counts[key] = db.query_int(sql, project_id); };
  count("cahiers", "SELECT count(*) FROM cahiers_vt WHERE project_id=?1");
  // json_extract raises an error on malformed JSON, hence the json_valid test. With one closed,
  // one archived and one unreadable cahier, "cahiers" is 3 and "cahiersClosed" is 2.
  count("cahiersClosed",
        "SELECT count(*) FROM cahiers_vt WHERE project_id=?1 AND json_valid(payload) AND "
        "json_extract(payload,'$.state') IN('closed','archived')");
  count("documents", "SELECT count(*) FROM document_artifacts WHERE project_id=?1");
  count("plans", "SELECT count(*) FROM geo_plans WHERE project_id=?1");
  count("sheets", "SELECT count(*) FROM ite_sheets WHERE project_id=?1");
  count("sources", "SELECT count(*) FROM geo_sources WHERE project_id=?1");
  return counts;
}

Numbered numbered(const sqlite::Connection& db, std::string_view project_id) {
  sqlite::Statement row = db.prepare("SELECT number,revision FROM projects WHERE id=?1");
  row.bind(1, project_id);
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no project row");
  return {row.column_text(0), row.column_int(1)};
}

// A missing row, malformed JSON or a revision that is not a JSON integer each yield NULL, which
// coalesce turns into 0. {"revision":7} answers 7, while {"revision":"7"} answers 0.
std::int64_t central_revision(const sqlite::Connection& db, std::string_view project_id) {
  return db.query_int(
      "SELECT coalesce((SELECT CASE WHEN json_valid(state_json) AND json_type(state_json,'$.revision')='integer' "
      "THEN json_extract(state_json,'$.revision') END FROM sync_bases WHERE kind='project' AND entity_id=?1),0)",
      project_id);
}

}  // namespace projects
