#include "references/remote/search.hpp"

#include "domain/app_error.hpp"
#include "reference_protocol/search/descriptor.hpp"
#include "reference_protocol/search/index.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/store.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

namespace references::remote::search {
namespace {

namespace protocol_search = reference_protocol::search;

// The texts of each page's blocks, in block order, joined by spaces.
std::unordered_map<std::uint32_t, std::string> page_texts(const protocol_search::SearchIndex& index) {
  std::unordered_map<std::uint32_t, std::string> texts;
  for (const protocol_search::SearchBlock& block : index.blocks) {
    const auto [text, first] = texts.try_emplace(block.page);
    if (!first) text->second += ' ';
    text->second += block.text;
  }
  return texts;
}

// Loads the pages of a file whose earlier rows are gone.
void install(sqlite::Connection& db, const std::string& file_id, const protocol_search::SearchDescriptor& descriptor) {
  const std::optional<sqlite::Blob> blob = [&]() -> std::optional<sqlite::Blob> {
    sqlite::Statement row = db.prepare("SELECT payload FROM reference_search_blobs WHERE sha256=?1");
    row.bind(1, descriptor.sha256);
    if (!row.step()) return std::nullopt;
    return row.column_blob(0);
  }();
  if (!blob) throw sqlite::Error(sqlite::Error::no_row, "query returned no row");
  const auto index = protocol_search::validate_search(
      {reinterpret_cast<const char*>(blob->data()), blob->size()}, descriptor);
  if (!index) throw protocol(std::string(index.error().message));

  const auto texts = page_texts(*index);
  sqlite::Statement insert = db.prepare("INSERT INTO reference_search_fts VALUES(?1,?2,0,?3)");
  for (const std::uint32_t page : index->pages) {
    const auto text = texts.find(page);
    insert.bind_all(file_id, static_cast<std::int64_t>(page), text == texts.end() ? std::string() : text->second);
    insert.run();
    insert.reset();
  }
  db.execute(
      "INSERT INTO reference_search_active VALUES(?1,?2,?3) "
      "ON CONFLICT(file_id) DO UPDATE SET sha256=excluded.sha256,descriptor=excluded.descriptor",
      file_id, descriptor.sha256, common::to_text(descriptor));
}

}  // namespace

void activate_scoped(sqlite::Connection& db, const reference_protocol::Catalog& catalog, bool restricted) {
  auto descriptors = protocol_search::active_search_descriptors(catalog);
  if (!descriptors) throw protocol(std::string(descriptors.error().message));
  if (restricted) descriptors->clear();
  try {
    std::set<std::string> wanted;
    for (const auto& descriptor : *descriptors) wanted.insert("official-" + descriptor.file_id);
    std::map<std::string, std::string> installed_blobs;  // file id -> sha256
    for (sqlite::Statement rows = db.prepare("SELECT file_id,sha256 FROM reference_search_active"); rows.step();)
      installed_blobs.emplace(rows.column_text(0), rows.column_text(1));

    // The page rows of the files that leave and of those whose blob changes,
    // deleted in one statement: file_id is not indexed, each delete scans.
    nlohmann::json stale = nlohmann::json::array();
    for (const auto& [file_id, sha256] : installed_blobs)
      if (!wanted.contains(file_id)) stale.push_back(file_id);
    for (const auto& descriptor : *descriptors) {
      const std::string file_id = "official-" + descriptor.file_id;
      const auto installed = installed_blobs.find(file_id);
      if (installed == installed_blobs.end() || installed->second != descriptor.sha256) stale.push_back(file_id);
    }
    db.execute("DELETE FROM reference_search_fts WHERE file_id IN (SELECT value FROM json_each(?1))", stale.dump());
    for (const auto& [file_id, sha256] : installed_blobs)
      if (!wanted.contains(file_id)) db.execute("DELETE FROM reference_search_active WHERE file_id=?1", file_id);

    std::set<std::string> loaded;  // a file listed twice loads its second blob over the first
    for (const auto& descriptor : *descriptors) {
      const std::string file_id = "official-" + descriptor.file_id;
      const std::optional<std::string> active =
          db.query_optional_text("SELECT sha256 FROM reference_search_active WHERE file_id=?1", file_id);
      if (active == descriptor.sha256) continue;
      if (!loaded.insert(file_id).second) db.execute("DELETE FROM reference_search_fts WHERE file_id=?1", file_id);
      install(db, file_id, descriptor);
    }
    db.execute(
        "INSERT INTO reference_search_generation VALUES(1,?1) "
        "ON CONFLICT(id) DO UPDATE SET library_version=excluded.library_version",
        static_cast<std::int64_t>(catalog.library_version));
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

void reconcile(sqlite::Connection& db) {
  try {
    const std::int64_t installed_version =
        db.query_int("SELECT installed_version FROM reference_remote_state WHERE id=1");
    sqlite::Statement generation = db.prepare("SELECT library_version FROM reference_search_generation WHERE id=1");
    if (generation.step() && generation.column_int(0) == installed_version) return;
    generation.reset();

    sqlite::Transaction transaction(db);
    if (const std::optional<reference_protocol::Catalog> catalog = store::installed(db)) {
      activate_scoped(db, *catalog, false);
    } else {
      db.execute("DELETE FROM reference_search_fts");
      db.execute("DELETE FROM reference_search_active");
      db.execute("INSERT OR REPLACE INTO reference_search_generation VALUES(1,0)");
    }
    transaction.commit();
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

}  // namespace references::remote::search
