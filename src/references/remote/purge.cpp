/*
 * Carries out a catalogue's purge orders, first in the database, then on disk. apply clears search
 * data and relations for all orders together, notes which orders still have rows, then records
 * each order and deletes its classification, files and editions, and ends with pins and remote
 * entities. remove_files judges by the file rows that are left, so it has to run after apply.
 * Stored ids are the catalogue's ids with "official-" in front, and the deletions of documents,
 * editions and files spare rows whose created_by is set.
 */
#include "references/remote/purge.hpp"

#include "domain/app_error.hpp"
#include "domain/log.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/store.hpp"

#include "common/record.hpp"

#include <algorithm>
#include <unordered_set>
#include <string>
#include <system_error>
#include <vector>

namespace references::remote::purge {
namespace {

std::string order_text(const reference_protocol::Purge& order) {
  try {
    // apply converts database errors only, so a JSON failure is turned into internal() here
    // instead of leaving as a library exception.
    return common::to_text(order);
  } catch (const nlohmann::json::exception&) {
    throw internal();
  }
}

bool in_catalog(const reference_protocol::Catalog& catalog, const std::string& sha256) {
  // Compares content hashes, not file ids: the same bytes may be listed under another id, and the
  // object is then still needed.
  return std::ranges::any_of(catalog.files(), [&](const reference_protocol::File& file) { return file.sha256 == sha256; });
}

bool file_row_has(const sqlite::Connection& db, const std::string& sha256) {
  return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM reference_files WHERE sha256=?1)", sha256) != 0;
}

// The purged files' search rows, index blobs (by `$.fileId`, read only from
// a blob whose text is valid JSON) and relations of purged documents, each
// removed for all orders at once: one scan of each table, whatever the
// number of orders.
void purge_search_and_relations(sqlite::Connection& db, const reference_protocol::Catalog& catalog) {
  nlohmann::json documents = nlohmann::json::array(), files = nlohmann::json::array(),
                 file_ids = nlohmann::json::array();
  // The search rows carry the prefixed file id and the index blobs the bare one, hence two lists:
  // file "a1" goes into files as "official-a1" and into file_ids as "a1".
  for (const reference_protocol::Purge& order : catalog.purges) {
    documents.push_back("official-" + order.document_id);
    for (const reference_protocol::PurgedFile& file : order.files) {
      files.push_back("official-" + file.id);
      file_ids.push_back(file.id);
    }
  }
  const std::string purged_files = store::compact_json(files);
  db.execute("DELETE FROM reference_search_fts WHERE file_id IN (SELECT value FROM json_each(?1))", purged_files);
  db.execute("DELETE FROM reference_search_active WHERE file_id IN (SELECT value FROM json_each(?1))", purged_files);
  // The CASE keeps json_extract away from text that is not JSON, on which it would raise an error
  // and fail the whole purge. Such a blob yields NULL, matches no id and stays.
  db.execute(
      "DELETE FROM reference_search_blobs WHERE CASE WHEN json_valid(CAST(payload AS TEXT)) "
      "THEN json_extract(CAST(payload AS TEXT),'$.fileId') END IN (SELECT value FROM json_each(?1))",
      store::compact_json(file_ids));
  // A relation names stored documents (immediate foreign keys): only the
  // purged documents still stored can have any, and without one the scan of
  // the relations, whose source has no index, is not needed.
  nlohmann::json stored = nlohmann::json::array();
  {
    sqlite::Statement row = db.prepare(
        "SELECT d.value FROM json_each(?1) d WHERE EXISTS(SELECT 1 FROM reference_documents r WHERE r.id=d.value)");
    row.bind(1, store::compact_json(documents));
    while (row.step()) stored.push_back(row.column_text(0));
  }
  if (stored.empty()) return;
  db.execute(
      "DELETE FROM reference_relations WHERE source_id IN (SELECT value FROM json_each(?1)) "
      "OR target_id IN (SELECT value FROM json_each(?1))",
      store::compact_json(stored));
}

void purge_file(sqlite::Connection& db, const std::string& document_id, const reference_protocol::PurgedFile& file) {
  const std::string file_id = "official-" + file.id;
  // The link goes first, because the file row is deleted only when no link to it remains. A file
  // also linked to another document's edition, or to a local one, keeps its row.
  db.execute_cached(
      "DELETE FROM reference_edition_files WHERE file_id=?1 AND edition_id IN "
      "(SELECT id FROM reference_editions WHERE document_id=?2 AND created_by IS NULL)",
      file_id, document_id);
  db.execute_cached(
      "DELETE FROM reference_files WHERE id=?1 AND created_by IS NULL "
      "AND NOT EXISTS(SELECT 1 FROM reference_edition_files WHERE file_id=?1)",
      file_id);
}

// The pins of purged hashes that no file row and no file of the catalogue
// has any more, once every order is applied (at most one scan of the file rows).
void unpin_purged(sqlite::Connection& db, const reference_protocol::Catalog& catalog) {
  // The views point into the catalogue's strings, which outlive this call. With purged hashes A
  // and B and catalogue files B and C, kept holds B alone and only A goes on to the pins.
  std::unordered_set<std::string_view> purged, kept;
  for (const reference_protocol::Purge& order : catalog.purges)
    for (const reference_protocol::PurgedFile& file : order.files) purged.insert(file.sha256);
  for (const reference_protocol::File& file : catalog.files())
    if (purged.contains(file.sha256)) kept.insert(file.sha256);
  nlohmann::json hashes = nlohmann::json::array();
  // Two orders may purge the same content and list its hash twice; this is harmless, as the list
  // only serves membership tests.
  for (const reference_protocol::Purge& order : catalog.purges)
    for (const reference_protocol::PurgedFile& file : order.files)
      if (!kept.contains(file.sha256)) hashes.push_back(file.sha256);
  // Without a pin left among them, the file rows, whose hashes have no
  // index, are not read.
  const std::string purged_hashes = store::compact_json(hashes);
  if (db.query_int("SELECT EXISTS(SELECT 1 FROM json_each(?1) h JOIN reference_object_pins p ON p.sha256=h.value)",
                   purged_hashes) == 0)
    return;
  // A purged hash can still belong to a local file row, or to an official one that kept a link,
  // and its pin then has to stay.
  db.execute(
      "DELETE FROM reference_object_pins WHERE sha256 IN (SELECT value FROM json_each(?1)) "
      "AND sha256 NOT IN (SELECT sha256 FROM reference_files)",
      purged_hashes);
}

void purge_editions(sqlite::Connection& db, const std::string& document_id) {
  std::vector<std::string> editions;
  {
    // The ids are collected before the loop, so this read has ended when rows of the same table
    // are deleted.
    const sqlite::CachedStatement row =
        db.cached("SELECT id FROM reference_editions WHERE document_id=?1 AND created_by IS NULL ORDER BY id");
    row->bind(1, document_id);
    while (row->step()) editions.push_back(row->column_text(0));
  }
  for (const std::string& edition : editions) {
    // One citation in any of these five tables keeps the edition, and through it the document row.
    const bool used = db.query_int_cached(
                          "SELECT EXISTS(SELECT 1 FROM reference_usages WHERE edition_id=?1) "
                          "OR EXISTS(SELECT 1 FROM reference_published_usages WHERE edition_id=?1) "
                          "OR EXISTS(SELECT 1 FROM reference_version_usages WHERE edition_id=?1) "
                          "OR EXISTS(SELECT 1 FROM reference_rule_usages WHERE edition_id=?1) "
                          "OR EXISTS(SELECT 1 FROM ns1_source_links WHERE edition_id=?1)",
                          edition) != 0;
    if (used) continue;
    // Reached only by an edition without a citation, so a cited one keeps its validations too.
    db.execute_cached("DELETE FROM reference_validations WHERE edition_id=?1", edition);
    db.execute_cached("DELETE FROM reference_editions WHERE id=?1", edition);
  }
  // Any edition left, whether cited or local, holds the document back.
  db.execute_cached(
      "DELETE FROM reference_documents WHERE id=?1 AND created_by IS NULL "
      "AND NOT EXISTS(SELECT 1 FROM reference_editions WHERE document_id=?1)",
      document_id);
}

// The indices of the orders that still find a row to remove: a document or
// edition of the catalogue, a classification or an official file row. An
// order that finds none before the batch finds none after it (the batch only
// deletes), so it records itself and nothing more.
std::vector<bool> orders_with_rows(sqlite::Connection& db, const reference_protocol::Catalog& catalog) {
  nlohmann::json orders = nlohmann::json::array();
  for (const reference_protocol::Purge& order : catalog.purges) {
    nlohmann::json files = nlohmann::json::array();
    for (const reference_protocol::PurgedFile& file : order.files) files.push_back("official-" + file.id);
    // Each order becomes a pair such as ["official-d1",["official-f1","official-f2"]], which the
    // query reads as $[0] and $[1].
    orders.push_back({"official-" + order.document_id, std::move(files)});
  }
  std::vector<bool> found(catalog.purges.size(), false);
  sqlite::Statement row = db.prepare(
      "SELECT o.key FROM json_each(?1) o WHERE "
      "EXISTS(SELECT 1 FROM reference_documents WHERE id=json_extract(o.value,'$[0]') AND created_by IS NULL) "
      "OR EXISTS(SELECT 1 FROM reference_editions WHERE document_id=json_extract(o.value,'$[0]') "
      "AND created_by IS NULL) "
      "OR EXISTS(SELECT 1 FROM reference_classification WHERE document_id=json_extract(o.value,'$[0]')) "
      "OR EXISTS(SELECT 1 FROM json_each(o.value,'$[1]') f JOIN reference_files r ON r.id=f.value "
      "WHERE r.created_by IS NULL)");
  // The key json_each gives an array element is its position, so it indexes found directly. An
  // order without rows returns nothing and stays false.
  row.bind(1, store::compact_json(orders));
  while (row.step()) found[static_cast<std::size_t>(row.column_int(0))] = true;
  return found;
}

}  // namespace

void apply(sqlite::Connection& db, const reference_protocol::Catalog& catalog) {
  try {
    if (catalog.purges.empty()) return;
    // This has to precede the loop: relations are looked up through the documents still stored,
    // and a document already deleted would no longer be found.
    purge_search_and_relations(db, catalog);
    const std::vector<bool> with_rows = orders_with_rows(db, catalog);
    for (std::size_t i = 0; i < catalog.purges.size(); ++i) {
      const reference_protocol::Purge& order = catalog.purges[i];
      const std::string document_id = "official-" + order.document_id;
      // The record is written even when the order has nothing to delete. A document purged again
      // replaces its earlier record, so it keeps a single row with the latest version and payload.
      db.execute_cached(
          "INSERT INTO reference_remote_purges(document_id,library_version,payload) VALUES(?1,?2,?3) "
          "ON CONFLICT(document_id) DO UPDATE SET library_version=excluded.library_version,payload=excluded.payload",
          document_id, static_cast<std::int64_t>(catalog.library_version),
          order_text(order));
      if (!with_rows[i]) continue;
      db.execute_cached("DELETE FROM reference_classification WHERE document_id=?1", document_id);
      // Files come before editions because purge_file finds the links through the document's
      // official editions, which purge_editions may delete.
      for (const reference_protocol::PurgedFile& file : order.files) purge_file(db, document_id, file);
      purge_editions(db, document_id);
    }
    unpin_purged(db, catalog);
    // This sweep is not limited to the purged files: a file entity of any origin goes when its
    // local id has no file row.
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
        // Objects are named by their content, so one row or catalogue entry with the same hash
        // keeps the PDF although this order names it.
        if (file_row_has(db, file.sha256) || in_catalog(catalog, file.sha256)) continue;
        std::error_code failure;
        // The error_code form reports a failure without throwing. The first object that cannot be
        // deleted ends the loop and leaves the later ones in place; a repeated call passes over
        // those already gone and goes on from there.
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
