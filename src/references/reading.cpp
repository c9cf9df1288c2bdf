/*
 * Builds Reference values from SQLite rows, one by id or a searchable list. Both queries yield
 * eleven file columns followed by a status, so one decoder reads either by position. The published
 * flag is no column: it starts false and is set afterwards by comparing the decoded row with the
 * set from remote::published_files. Search filtering comes last, in memory, on rows already sorted
 * by SQL.
 */
#include "references/reading.hpp"

#include "common/text.hpp"
#include "domain/app_error.hpp"
#include "references/remote/store.hpp"

#include <algorithm>
#include <limits>

namespace references {

using domain::AppError;

namespace {

// Positions matter here: reference_row reads by index, and the second SELECT of list spells out
// its own eleven columns in this order. A column added or moved has to change in all three places,
// along with the numbers in list's ORDER BY.
constexpr std::string_view file_columns = "f.id,f.number,f.title,f.version,f.version_date,f.kind,f.category,f.pages,"
                                          "f.sha256,f.original_name,f.notes";

// The stored row of `statement`, its columns in the order of file_columns,
// the status last.
Reference reference_row(const sqlite::Statement& statement) {
  const std::int64_t pages = statement.column_int(7);
  // The clamp comes before the narrowing cast, which would otherwise wrap: a stored -1 gives 0
  // pages, not 4294967295.
  return Reference{statement.column_text(0), statement.column_text(1), statement.column_text(2),
                   statement.column_text(3), statement.column_text(4), statement.column_text(5),
                   statement.column_text(6),
                   static_cast<std::uint32_t>(std::clamp<std::int64_t>(pages, 0, std::numeric_limits<std::uint32_t>::max())),
                   statement.column_text(8), statement.column_text(9), statement.column_text(10),
                   statement.column_text(11), false};
}

// Id, digest and version must all match, so the same file under another edition label does not
// count as published.
bool published(const remote::PublishedFiles& set, const Reference& row) {
  return set.contains({row.id, row.sha256, row.version});
}

}  // namespace

const common::Record<Reference>& Reference::record() {
  static const common::Record<Reference> record{"Reference", {
      common::required("id", &Reference::id),
      common::required("number", &Reference::number),
      common::required("title", &Reference::title),
      common::required("version", &Reference::version),
      common::required("versionDate", &Reference::version_date),
      common::required("kind", &Reference::kind),
      common::required("category", &Reference::category),
      common::required("pages", &Reference::pages),
      common::required("sha256", &Reference::sha256),
      common::required("originalName", &Reference::original_name),
      common::required("notes", &Reference::notes),
      common::required("status", &Reference::status),
      common::required("published", &Reference::published),
  }};
  return record;
}

Reference get(const sqlite::Connection& db, std::string_view id) {
  Reference row;
  try {
    // One linked edition of an archived, withdrawn or deleted document is enough for 'withdrawn',
    // even when the file also belongs to a live one. Withdrawals are looked up under the
    // document's id both as stored and with the 'official-document-' prefix.
    sqlite::Statement statement = db.prepare(std::string("SELECT ") + std::string(file_columns) +
        ",CASE WHEN EXISTS(SELECT 1 FROM reference_edition_files ef "
        "JOIN reference_editions e ON e.id=ef.edition_id JOIN reference_documents d ON d.id=e.document_id "
        "WHERE ef.file_id=f.id AND (d.archived=1 "
        "OR EXISTS(SELECT 1 FROM reference_remote_withdrawals w WHERE w.document_id IN(d.id,'official-document-'||d.id)) "
        "OR EXISTS(SELECT 1 FROM reference_history h WHERE h.document_id=d.id AND h.operation='deleteDocument'))) "
        "THEN 'withdrawn' ELSE f.status END FROM reference_files f WHERE f.id=?1");
    statement.bind(1, id);
    if (!statement.step()) throw AppError::validation("Référence historique introuvable.");
    row = reference_row(statement);
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
  // A withdrawn row keeps the false set by reference_row, and the published set is not even read
  // for it.
  if (row.status != "withdrawn") row.published = published(remote::published_files(db), row);
  return row;
}

std::vector<Reference> list(const sqlite::Connection& db, std::string_view query) {
  // Counts code points, not bytes, and does so before trimming: 200 "é" pass although they take
  // 400 bytes in UTF-8, while 201 spaces are refused.
  if (common::to_code_points(query).size() > max_query_characters)
    throw AppError::validation("La recherche est limitée à 200 caractères.");
  std::vector<Reference> rows;
  try {
    // The first SELECT takes files with a creator, the second one row per edition of documents
    // without one. A missing state row makes the installed_version test NULL, which hides the
    // local files. UNION drops rows equal in every column. json_valid guards json_type, which
    // raises an error on malformed JSON; the file's own date then stands in.
    sqlite::Statement statement = db.prepare(std::string("SELECT ") + std::string(file_columns) +
        ",f.status FROM reference_files f WHERE f.created_by IS NOT NULL "
        "AND (SELECT installed_version FROM reference_remote_state WHERE id=1)=0 "
        "AND (NOT EXISTS(SELECT 1 FROM reference_edition_files ef WHERE ef.file_id=f.id) "
        "OR EXISTS(SELECT 1 FROM reference_edition_files ef JOIN reference_editions e ON e.id=ef.edition_id "
        "WHERE ef.file_id=f.id AND NOT EXISTS(SELECT 1 FROM reference_history h "
        "WHERE h.document_id=e.document_id AND h.operation='deleteDocument'))) "
        "UNION SELECT f.id,d.number,d.title,e.label,"
        "CASE WHEN json_valid(e.metadata_json) AND json_type(e.metadata_json,'$.versionDate')='text' "
        "THEN json_extract(e.metadata_json,'$.versionDate') ELSE f.version_date END,"
        "f.kind,f.category,f.pages,f.sha256,f.original_name,f.notes,f.status "
        "FROM reference_documents d JOIN reference_editions e ON e.document_id=d.id "
        "JOIN reference_edition_files ef ON ef.edition_id=e.id JOIN reference_files f ON f.id=ef.file_id "
        "WHERE d.created_by IS NULL AND NOT EXISTS(SELECT 1 FROM reference_remote_withdrawals w "
        "WHERE w.document_id=d.id) ORDER BY 2 ASC,5 DESC,6 ASC");
    while (statement.step()) rows.push_back(reference_row(statement));
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
  // Read once for the whole list, then compared with each row.
  const remote::PublishedFiles published_set = remote::published_files(db);
  for (Reference& row : rows) row.published = published(published_set, row);
  const std::string needle = common::to_lower_full(common::trim_unicode_whitespace(query));
  if (needle.empty()) return rows;
  std::erase_if(rows, [&](const Reference& row) {
    // Fields are joined by single spaces and searched as one phrase. With number "12", title
    // "Guide" and version "3" the text begins "12 guide 3", so "12 guide" matches across two
    // fields but "3 guide" does not match there. Both sides need the same lower-casing.
    const std::string haystack = common::to_lower_full(row.number + ' ' + row.title + ' ' + row.version + ' ' +
                                                       row.category + ' ' + row.kind + ' ' + row.notes);
    return haystack.find(needle) == std::string::npos;
  });
  return rows;
}

}  // namespace references
