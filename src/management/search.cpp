/*
 * Brings the passage tables in line with the stored extracts, then answers a query from them. A
 * search checks access, derives its terms, indexes the project and only then runs the query.
 * Indexing compares the hash stored with a document's passages to that of its last version's
 * extract, and rewrites the passages where they differ. Titles, sections and marks in the results
 * come from the document payload decoded at that moment, not from the index.
 */
#include "management/search.hpp"

#include "management/documents.hpp"
#include "management/readings.hpp"
#include "doors/project_access.hpp"

#include "common/text.hpp"

#include <optional>
#include <string>
#include <utility>

namespace management {
namespace {

using nlohmann::json;

// What the index should hold for a document; an empty optional means that no passage should
// remain.
struct Indexable {
  std::string version_id;
  std::string text_hash;
};

// The last version and its extract's hash of a live, not archived document
// whose last version has been read; none otherwise.
std::optional<Indexable> indexable(std::string_view payload) {
  ProjectDocument document;
  try {
    document = decode(payload);
  } catch (const domain::AppError&) {
    // An unreadable payload counts as not indexable: its old passages go, and the other documents
    // are still indexed.
    return std::nullopt;
  }
  // Only the last version counts: a document whose first version was read but whose second was not
  // is not indexable.
  if (document.archived || document.versions.empty() || !document.versions.back().text_hash) return std::nullopt;
  const DocumentVersion& last = document.versions.back();
  return Indexable{last.id, *last.text_hash};
}

void remove_passages(sqlite::Connection& db, std::string_view document_id) {
  db.execute_cached(
      "DELETE FROM project_document_fts WHERE id IN(SELECT id FROM project_document_passages WHERE document_id=?1)",
      document_id);
  db.execute_cached("DELETE FROM project_document_passages WHERE document_id=?1", document_id);
}

void refresh_document(sqlite::Connection& db, std::string_view project_id, const std::string& document_id,
                      const std::optional<Indexable>& state) {
  // All passages of a document are written with the same hash, so any one row tells which extract
  // is indexed.
  const std::optional<std::string> indexed = db.query_optional_text_cached(
      "SELECT text_hash FROM project_document_passages WHERE document_id=?1 LIMIT 1", document_id);
  // Returns when the index already matches: the same hash for an indexable document, no passage at
  // all for another. An indexable document without passages compares as different and goes on.
  if (state ? indexed == state->text_hash : !indexed) return;
  std::optional<std::string> extract;
  if (state) {
    sqlite::CachedStatement row =
        db.cached("SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND kind='md'");
    row->bind(1, project_id).bind(2, state->text_hash);
    if (row->step()) {
      const sqlite::Blob bytes = row->column_blob(0);
      extract = common::to_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
  }
  // The extract's hash may be known while its bytes are not stored. With nothing indexed there is
  // nothing to do; otherwise the outdated passages are removed below, and a later call cuts the
  // new text once it is there.
  if (!indexed && !extract) return;
  sqlite::Transaction transaction(db);
  remove_passages(db, document_id);
  if (extract) {
    const std::vector<Passage> cut = passages(*extract);
    for (std::size_t i = 0; i < cut.size(); ++i) {
      // Ids are the document id and the position, such as "doc:0" and "doc:1". The old rows must
      // be gone first, as a new cut uses the same ids again.
      const std::string id = document_id + ":" + std::to_string(i);
      db.execute_cached("INSERT INTO project_document_passages VALUES(?1,?2,?3,?4,?5,?6,?7)", id, project_id,
                        document_id, state->version_id, state->text_hash, static_cast<std::int64_t>(cut[i].page),
                        cut[i].text);
      db.execute_cached("INSERT INTO project_document_fts VALUES(?1,?2,?3)", id, project_id, cut[i].text);
    }
  }
  transaction.commit();
}

}  // namespace

void index(sqlite::Connection& db, std::string_view project_id) {
  std::vector<std::pair<std::string, std::optional<Indexable>>> documents;
  {
    // The block ends this read before refresh_document opens its transactions; the list holds what
    // they need.
    sqlite::Statement rows = db.prepare("SELECT id,payload FROM project_documents WHERE project_id=?1");
    rows.bind(1, project_id);
    while (rows.step()) documents.emplace_back(rows.column_text(0), indexable(rows.column_view(1)));
  }
  for (const auto& [id, state] : documents) refresh_document(db, project_id, id, state);
}

domain::AppError query_too_long() {
  return domain::AppError::validation("Recherche trop longue : 200 caractères au plus.");
}

json search(sqlite::Connection& db, std::string_view project_id, std::string_view query, std::int64_t now) {
  project_access::require(db, project_id, now);
  const std::vector<std::string> terms = search_terms(query);
  json items = json::array();
  if (terms.empty()) return items;
  index(db, project_id);
  // Column 2 of the snippet, counted from zero, is the passage text, and 28 is its limit in
  // tokens. bm25 gives lower values to better matches, so ascending order puts the best first.
  sqlite::Statement rows = db.prepare(
      "SELECT p.id,p.document_id,p.version_id,p.text_hash,p.page,p.text,"
      "snippet(project_document_fts,2,'[',']','…',28),d.payload FROM project_document_fts f "
      "JOIN project_document_passages p ON p.id=f.id JOIN project_documents d ON d.id=p.document_id AND "
      "d.project_id=p.project_id WHERE project_document_fts MATCH ?1 AND p.project_id=?2 "
      "ORDER BY bm25(project_document_fts) LIMIT 20");
  rows.bind(1, match_expression(terms)).bind(2, project_id);
  while (rows.step()) {
    ProjectDocument document;
    try {
      document = decode(rows.column_view(7));
    } catch (const domain::AppError&) {
      // The limit of 20 applies in the query, so a row skipped here or below shortens the list
      // instead of being replaced.
      continue;
    }
    const std::string version_id = rows.column_text(2);
    const auto version = std::ranges::find(document.versions, version_id, &DocumentVersion::id);
    if (version == document.versions.end()) continue;
    const std::optional<std::string> poste =
        document.group ? poste_name(db, project_id, *document.group) : std::nullopt;
    // "revision" is the version's position in the document counted from 1, not the revision column
    // of the stored row: the second version gives 2. "poste" is null when the document has no
    // group or the group has no name.
    items.push_back(json{
        {"id", rows.column_text(0)},
        {"documentId", rows.column_text(1)},
        {"versionId", version_id},
        {"page", rows.column_int(4)},
        {"title", document.title},
        {"section", document.section},
        {"poste", poste ? json(*poste) : json(nullptr)},
        {"indice", version->indice},
        {"revision", version - document.versions.begin() + 1},
        {"uploadedAt", version->uploaded_at},
        {"sourceSha", version->hash},
        {"extractionSha", rows.column_text(3)},
        {"snippet", rows.column_text(6)},
        {"text", rows.column_text(5)},
    });
  }
  return items;
}

}  // namespace management
