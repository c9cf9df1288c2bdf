// Installed catalogues with search indexes for the search tests: each file
// of the catalogue is one PDF of an edition "A" of its own document, with the
// blob of its index stored beside the installed payload.
#pragma once

#include "reference_protocol/catalog.hpp"
#include "reference_protocol/fields.hpp"
#include "reference_protocol/search/index.hpp"
#include "sqlite/sqlite.hpp"

#include "common/record.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace references_testing {

/// One text block of an index: page, text, and its place down the page.
inline nlohmann::json search_block(std::uint32_t page, const std::string& text, double top = 10) {
  return {{"page", page},   {"text", text},     {"bounds", {10, top, 200, top + 12}},
          {"width", 595},   {"height", 842},    {"method", "native"}};
}

struct IndexedFile {
  std::string id;          // the catalogue's
  std::string source_sha;  // of the PDF
  std::string blob;        // its index
  std::vector<std::uint32_t> pages;
  std::uint32_t total_pages = 12;
};

/// The index of `id`, from the PDF of SHA-256 `source_sha`.
inline IndexedFile indexed_file(std::string id, std::string source_sha, std::vector<std::uint32_t> pages,
                                const std::vector<nlohmann::json>& blocks, std::uint32_t total_pages = 12) {
  std::string blob = nlohmann::json{{"schema", 1},          {"fileId", id},   {"sourceSha", source_sha},
                                    {"pipeline", "search-1"}, {"pages", pages}, {"totalPages", total_pages},
                                    {"blocks", blocks}}
                         .dump();
  return {std::move(id), std::move(source_sha), std::move(blob), std::move(pages), total_pages};
}

inline reference_protocol::search::SearchDescriptor descriptor_of(const IndexedFile& file) {
  return {file.id,   file.source_sha, reference_protocol::hash(file.blob), file.blob.size(), "search-1",
          file.pages, file.total_pages};
}

/// A catalogue at `version` with one document "d-<file id>" per file.
inline reference_protocol::Catalog search_catalog(std::uint64_t version, const std::vector<IndexedFile>& files) {
  reference_protocol::Catalog catalog;
  catalog.schema_version = 5;
  catalog.library_id = "com.corvantile.studio.references";
  catalog.library_version = version;
  catalog.published_at = "2024-03-01T08:00:00Z";
  catalog.expires_at = "2024-04-01T08:00:00Z";
  for (const IndexedFile& file : files) {
    reference_protocol::Edition edition{"e-" + file.id, "A", 1, {}, {"a-1", "Anne Roy"}, "2024-02-01T09:00:00Z",
                                        {{file.id, file.source_sha, 1000, file.total_pages, "n.pdf", "document"}}, {}};
    edition.metadata["searchIndexes"] = "[" + common::to_text(descriptor_of(file)) + "]";
    catalog.documents.push_back(
        {"d-" + file.id, "N " + file.id, "Titre", {}, 1, {"a-1", "Anne Roy"}, "2024-02-01T09:00:00Z", {}, {edition}});
  }
  return catalog;
}

/// Stores the files' blobs and records `catalog` as installed.
inline void install_catalog(sqlite::Connection& db, const reference_protocol::Catalog& catalog,
                            const std::vector<IndexedFile>& files) {
  for (const IndexedFile& file : files)
    db.execute("INSERT OR IGNORE INTO reference_search_blobs VALUES(?1,?2)", reference_protocol::hash(file.blob),
               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file.blob.data()),
                                             file.blob.size()));
  const std::string payload = common::to_text(catalog);
  db.execute("UPDATE reference_remote_state SET installed_version=?1, installed_payload=?2 WHERE id=1",
             static_cast<std::int64_t>(catalog.library_version),
             std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
}

/// The FTS rows as "file_id page: text", in insertion order.
inline std::vector<std::string> fts_rows(const sqlite::Connection& db) {
  std::vector<std::string> rows;
  for (sqlite::Statement row = db.prepare("SELECT file_id,page,text FROM reference_search_fts ORDER BY rowid");
       row.step();)
    rows.push_back(row.column_text(0) + " " + std::to_string(row.column_int(1)) + ": " + row.column_text(2));
  return rows;
}

}  // namespace references_testing
