/*
 * Keeps three tables in step for the archived documents of a project: a source row per document,
 * its passages, and their full-text copies. prepare picks documents without a current source row
 * and index_document replaces everything stored for them; search joins full-text hits back to the
 * passage, the source row and the document. Both sides decide what is current by comparing
 * pipeline and source hash, so not_indexed and the joins in search have to change together.
 */
#include "knowledge_service/project_index.hpp"

#include "knowledge_service/project_passages.hpp"
#include "doors/project_access.hpp"
#include "references/search_literals.hpp"

#include <string>
#include <vector>

namespace knowledge_service::project {
namespace {

using nlohmann::json;

// A document counts as indexed once its source row carries the current
// pipeline and the document's own hash.
constexpr std::string_view not_indexed =
    "NOT EXISTS(SELECT 1 FROM project_knowledge_sources s WHERE s.artifact_id=a.id AND s.pipeline=?2 AND "
    "s.source_sha=a.sha256)";

// The revision here is the table's column; index_document compares it with the one inside
// data_json.
struct Pending {
  std::string id;
  std::string sha256;
  std::string data_json;
  std::int64_t revision = 0;
};

// not_indexed refers to ?2, so a query that embeds it must bind the pipeline second. Indexed
// documents stop matching the condition, which lets the next call continue without a cursor: 23
// documents are taken as 10, 10 and 3.
std::vector<Pending> next_documents(const sqlite::Connection& db, std::string_view project) {
  sqlite::Statement rows = db.prepare("SELECT a.id,a.sha256,a.data_json,a.revision FROM document_artifacts a "
                                      "WHERE a.project_id=?1 AND " + std::string(not_indexed) +
                                      " ORDER BY a.id LIMIT " + std::to_string(documents_per_call));
  rows.bind_all(project, pipeline);
  // The rows are collected first, so the query is finished before index_document writes to the
  // sources table it reads.
  std::vector<Pending> pending;
  while (rows.step())
    pending.push_back({rows.column_text(0), rows.column_text(1), rows.column_text(2), rows.column_int(3)});
  return pending;
}

void index_document(sqlite::Connection& db, std::string_view project, const Pending& document, std::int64_t now) {
  const documents::IteDocumentData data = document_data(document.data_json);
  // The JSON must name the same project and revision as its row; otherwise passages could be filed
  // under a project they do not belong to.
  if (data.project_id != project || data.revision != document.revision) throw invalid();
  const std::vector<Block> passages = blocks(data);
  const std::string extraction = extraction_digest(document.sha256, document.data_json);
  // The full-text rows are found through the passages, so they go first. In the other order the
  // subquery would find nothing and the old text would stay in the full-text table.
  db.execute("DELETE FROM project_knowledge_fts WHERE id IN(SELECT id FROM project_knowledge_passages WHERE "
             "artifact_id=?1)",
             document.id);
  db.execute("DELETE FROM project_knowledge_passages WHERE artifact_id=?1", document.id);
  // This row is what takes the document out of not_indexed. It is written even when the document
  // was indexed before under another hash or pipeline, hence the update on conflict.
  db.execute("INSERT INTO project_knowledge_sources VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(artifact_id) DO UPDATE SET "
             "source_sha=excluded.source_sha,extraction_sha=excluded.extraction_sha,pipeline=excluded.pipeline,"
             "indexed_at=excluded.indexed_at",
             document.id, project, document.sha256, extraction, pipeline, now);
  for (const Block& passage : passages) {
    // The same id goes into both tables, and search joins on it. It depends on the extraction
    // digest, so changed document data gives new ids.
    const std::string id = passage_id(document.id, extraction, passage.locator);
    db.execute_cached("INSERT INTO project_knowledge_passages VALUES(?1,?2,?3,?4,?5)", id, document.id, project,
                      passage.locator, passage.text);
    db.execute_cached("INSERT INTO project_knowledge_fts VALUES(?1,?2,?3)", id, project, passage.text);
  }
}

// Only the latest published revision of each sheet is searched and counted.
constexpr std::string_view latest =
    "NOT EXISTS(SELECT 1 FROM document_artifacts newer WHERE newer.sheet_id=a.sheet_id AND "
    "newer.project_id=a.project_id AND newer.revision>a.revision)";

json limitations() {
  return {"Fiches ITE archivées présentes sur ce poste uniquement ; autres rapports, plans et fichiers non indexés.",
          "Champs structurés archivés, sans localisation graphique : ouvrir le PDF pour vérifier la présentation.",
          "Dernière révision archivée par fiche ; son ancienneté ne prouve pas l’état actuel de l’installation."};
}

}  // namespace

json prepare(sqlite::Connection& db, std::string_view project, std::int64_t now) {
  project_access::require(db, project, now);
  sqlite::Transaction transaction(db);
  const std::vector<Pending> pending = next_documents(db, project);
  for (const Pending& document : pending) index_document(db, project, document, now);
  // Access is checked a second time before the commit; a refusal here leaves the transaction
  // uncommitted and drops the whole batch.
  project_access::require(db, project, now);
  // Counted inside the transaction, so the documents just indexed are already excluded: with 23
  // waiting, the first call reports 13. Every revision counts here, while search counts the latest
  // of each sheet.
  const std::int64_t remaining = db.query_int(
      "SELECT count(*) FROM document_artifacts a WHERE a.project_id=?1 AND " + std::string(not_indexed), project,
      pipeline);
  transaction.commit();
  return {{"done", remaining == 0},
          {"pipeline", pipeline},
          {"prepared", pending.size()},
          {"remaining", remaining}};
}

json search(const sqlite::Connection& db, std::string_view project, std::string_view query, std::int64_t now) {
  project_access::require(db, project, now);
  const std::string expression = match_expression(terms(query));
  // SQLite resolves function names when a statement is prepared, so corvantile_match_ids must be
  // registered before the query below.
  references::search_literals::register_query(db, query);
  // Comparing source_sha with the document's present hash hides passages of a document that
  // changed after it was indexed. The limit is one more than max_results, which shows whether
  // further matches exist without counting them.
  sqlite::Statement rows = db.prepare(
      "SELECT p.id,p.text,p.locator,a.id,a.document_number,a.revision,a.sha256,a.created_at,s.extraction_sha "
      "FROM project_knowledge_fts f JOIN project_knowledge_passages p ON p.id=f.id "
      "JOIN project_knowledge_sources s ON s.artifact_id=p.artifact_id JOIN document_artifacts a ON a.id=s.artifact_id "
      "WHERE project_knowledge_fts MATCH ?1 AND corvantile_match_ids(p.text) AND p.project_id=?2 AND a.project_id=?2 "
      "AND s.project_id=?2 AND s.source_sha=a.sha256 AND s.pipeline=?3 AND " + std::string(latest) +
      " ORDER BY a.created_at DESC,p.id LIMIT " + std::to_string(max_results + 1));
  rows.bind_all(expression, project, pipeline);
  json items = json::array();
  std::size_t matched = 0;
  while (rows.step()) {
    // With 21 rows, matched reaches 21 and the last row is not added; that value then sets
    // "partial" below.
    if (++matched > max_results) break;
    items.push_back({{"artifactId", rows.column_text(3)},
                     {"createdAt", rows.column_text(7)},
                     {"documentNumber", rows.column_text(4)},
                     {"extractionSha", rows.column_text(8)},
                     {"id", rows.column_text(0)},
                     {"locator", rows.column_text(2)},
                     {"revision", rows.column_int(5)},
                     {"sourceSha", rows.column_text(6)},
                     {"text", rows.column_text(1)}});
  }
  // The hash and pipeline tests belong in the ON clause: the left join then keeps unindexed
  // documents with a null artifact_id, which the second count skips. Five latest sheets with three
  // indexed give 5 and 3; in WHERE the tests would make both 3.
  sqlite::Statement coverage = db.prepare(
      "SELECT count(*),count(s.artifact_id) FROM document_artifacts a LEFT JOIN project_knowledge_sources s ON "
      "s.artifact_id=a.id AND s.pipeline=?2 AND s.source_sha=a.sha256 WHERE a.project_id=?1 AND " +
      std::string(latest));
  coverage.bind_all(project, pipeline);
  // An aggregate without GROUP BY yields exactly one row, even for a project without documents.
  coverage.step();
  const std::int64_t total = coverage.column_int(0), indexed = coverage.column_int(1);
  // "partial" has two separate causes: latest sheets not yet indexed, or more matches than the
  // limit.
  return {{"coverage", "local-archived-ite-fields"},
          {"indexedArchives", indexed},
          {"items", std::move(items)},
          {"limit", max_results},
          {"limitations", limitations()},
          {"partial", total != indexed || matched > max_results},
          {"pipeline", pipeline},
          {"projectId", project},
          {"totalArchives", total}};
}

void erase_project(sqlite::Connection& db, std::string_view project_id) {
  // Deleted by the table's own project_id, so unlike in index_document this does not depend on the
  // passages still being there.
  db.execute("DELETE FROM project_knowledge_fts WHERE project_id=?1", project_id);
  db.execute("DELETE FROM project_knowledge_passages WHERE project_id=?1", project_id);
  db.execute("DELETE FROM project_knowledge_sources WHERE project_id=?1", project_id);
}

}  // namespace knowledge_service::project
