#include "references/remote/purge.hpp"

#include "domain/app_error.hpp"
#include "domain/log.hpp"
#include "references/remote/operation.hpp"

#include "common/record.hpp"

#include <algorithm>
#include <string>
#include <system_error>

namespace references::remote::purge {
namespace {

std::string order_text(const reference_protocol::Purge& order) {
  try {
    return common::to_text(order);
  } catch (const nlohmann::json::exception&) {
    throw internal();
  }
}

bool in_catalog(const reference_protocol::Catalog& catalog, const std::string& sha256) {
  return std::ranges::any_of(catalog.files(), [&](const reference_protocol::File& file) { return file.sha256 == sha256; });
}

bool file_row_has(const sqlite::Connection& db, const std::string& sha256) {
  return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM reference_files WHERE sha256=?1)", sha256) != 0;
}

void purge_file(sqlite::Connection& db, const reference_protocol::Catalog& catalog, const std::string& document_id,
                const reference_protocol::PurgedFile& file) {
  const std::string file_id = "official-" + file.id;
  db.execute_cached("DELETE FROM reference_search_fts WHERE file_id=?1", file_id);
  db.execute_cached("DELETE FROM reference_search_active WHERE file_id=?1", file_id);
  db.execute_cached(
      "DELETE FROM reference_search_blobs WHERE CASE WHEN json_valid(CAST(payload AS TEXT)) "
      "THEN json_extract(CAST(payload AS TEXT),'$.fileId') END=?1",
      file.id);
  db.execute_cached(
      "DELETE FROM reference_edition_files WHERE file_id=?1 AND edition_id IN "
      "(SELECT id FROM reference_editions WHERE document_id=?2 AND created_by IS NULL)",
      file_id, document_id);
  db.execute_cached(
      "DELETE FROM reference_files WHERE id=?1 AND created_by IS NULL "
      "AND NOT EXISTS(SELECT 1 FROM reference_edition_files WHERE file_id=?1)",
      file_id);
  if (!file_row_has(db, file.sha256) && !in_catalog(catalog, file.sha256))
    db.execute_cached("DELETE FROM reference_object_pins WHERE sha256=?1", file.sha256);
}

void purge_editions(sqlite::Connection& db, const std::string& document_id) {
  std::vector<std::string> editions;
  sqlite::Statement row =
      db.prepare("SELECT id FROM reference_editions WHERE document_id=?1 AND created_by IS NULL ORDER BY id");
  row.bind(1, document_id);
  while (row.step()) editions.push_back(row.column_text(0));
  for (const std::string& edition : editions) {
    const bool used = db.query_int_cached(
                          "SELECT EXISTS(SELECT 1 FROM reference_usages WHERE edition_id=?1) "
                          "OR EXISTS(SELECT 1 FROM reference_published_usages WHERE edition_id=?1) "
                          "OR EXISTS(SELECT 1 FROM reference_version_usages WHERE edition_id=?1) "
                          "OR EXISTS(SELECT 1 FROM reference_rule_usages WHERE edition_id=?1) "
                          "OR EXISTS(SELECT 1 FROM ns1_source_links WHERE edition_id=?1)",
                          edition) != 0;
    if (used) continue;
    db.execute_cached("DELETE FROM reference_validations WHERE edition_id=?1", edition);
    db.execute_cached("DELETE FROM reference_editions WHERE id=?1", edition);
  }
  db.execute_cached(
      "DELETE FROM reference_documents WHERE id=?1 AND created_by IS NULL "
      "AND NOT EXISTS(SELECT 1 FROM reference_editions WHERE document_id=?1)",
      document_id);
}

}  // namespace

void apply(sqlite::Connection& db, const reference_protocol::Catalog& catalog) {
  try {
    for (const reference_protocol::Purge& order : catalog.purges) {
      const std::string document_id = "official-" + order.document_id;
      db.execute_cached(
          "INSERT INTO reference_remote_purges(document_id,library_version,payload) VALUES(?1,?2,?3) "
          "ON CONFLICT(document_id) DO UPDATE SET library_version=excluded.library_version,payload=excluded.payload",
          document_id, static_cast<std::int64_t>(catalog.library_version),
          order_text(order));
      db.execute_cached("DELETE FROM reference_relations WHERE source_id=?1 OR target_id=?1", document_id);
      db.execute_cached("DELETE FROM reference_classification WHERE document_id=?1", document_id);
      for (const reference_protocol::PurgedFile& file : order.files) purge_file(db, catalog, document_id, file);
      purge_editions(db, document_id);
    }
    if (!catalog.purges.empty())
      db.execute(
          "DELETE FROM reference_remote_entities WHERE kind='file' "
          "AND local_id NOT IN (SELECT id FROM reference_files)");
  } catch (const sqlite::Error& failure) {
    domain::logger()->error("Purge refused by the database: {}", failure.what());
    throw domain::AppError::from(failure);
  }
}

void remove_files(const sqlite::Connection& db, const reference_protocol::Catalog& catalog,
                  const std::filesystem::path& root) {
  try {
    for (const reference_protocol::Purge& order : catalog.purges)
      for (const reference_protocol::PurgedFile& file : order.files) {
        if (file_row_has(db, file.sha256) || in_catalog(catalog, file.sha256)) continue;
        std::error_code failure;
        std::filesystem::remove(root / "reference-objects" / (file.sha256 + ".pdf"), failure);
        if (failure && failure != std::errc::no_such_file_or_directory)
          throw invalid(
              "Catalogue mis à jour, mais un PDF supprimé reste verrouillé. Fermez son aperçu puis relancez la "
              "synchronisation.");
      }
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

}  // namespace references::remote::purge
