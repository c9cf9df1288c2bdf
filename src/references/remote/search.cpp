#include "references/remote/search.hpp"

#include "domain/app_error.hpp"
#include "reference_protocol/search/descriptor.hpp"
#include "reference_protocol/search/index.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/store.hpp"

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

  db.execute("DELETE FROM reference_search_fts WHERE file_id=?1", file_id);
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

    std::vector<std::string> installed_files;
    for (sqlite::Statement rows = db.prepare("SELECT file_id FROM reference_search_active"); rows.step();)
      installed_files.push_back(rows.column_text(0));
    for (const std::string& file_id : installed_files) {
      if (wanted.contains(file_id)) continue;
      db.execute("DELETE FROM reference_search_fts WHERE file_id=?1", file_id);
      db.execute("DELETE FROM reference_search_active WHERE file_id=?1", file_id);
    }

    for (const auto& descriptor : *descriptors) {
      const std::string file_id = "official-" + descriptor.file_id;
      const std::optional<std::string> active =
          db.query_optional_text("SELECT sha256 FROM reference_search_active WHERE file_id=?1", file_id);
      if (active == descriptor.sha256) continue;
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
