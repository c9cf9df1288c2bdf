#include "references/remote/search.hpp"

#include "domain/app_error.hpp"
#include "reference_protocol/search/descriptor.hpp"
#include "reference_protocol/search/index.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/store.hpp"

#include <nlohmann/json.hpp>

#include <deque>
#include <exception>
#include <expected>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

namespace references::remote::search {
namespace {

namespace protocol_search = reference_protocol::search;

// One FTS row per page listed in the index, in the order of its `pages`:
// the texts of the page's blocks, in block order, joined by spaces (an empty
// text, not NULL, without blocks). A page listed twice reads the one text,
// held in its node, which a move keeps.
struct PageRows {
  std::unordered_map<std::uint32_t, std::string> texts;
  std::vector<std::pair<std::uint32_t, std::string_view>> rows;
};
using Validated = std::expected<PageRows, reference_protocol::Error>;

Validated page_rows(std::string_view blob, const protocol_search::SearchDescriptor& descriptor) {
  const auto index = protocol_search::validate_search(blob, descriptor);
  if (!index) return std::unexpected(index.error());
  PageRows rows;
  for (const protocol_search::SearchBlock& block : index->blocks) {
    const auto [text, first] = rows.texts.try_emplace(block.page);
    if (!first) text->second += ' ';
    text->second += block.text;
  }
  rows.rows.reserve(index->pages.size());
  for (const std::uint32_t page : index->pages) {
    const auto text = rows.texts.find(page);
    rows.rows.emplace_back(page, text == rows.texts.end() ? std::string_view("") : std::string_view(text->second));
  }
  return rows;
}

// One blob to load: its file, its descriptor, and whether the file was
// already loaded by this catalogue (a file listed twice loads its second blob
// over the first).
struct Load {
  std::string file_id;
  const protocol_search::SearchDescriptor* descriptor;
  bool again;
};

// A blob read on the connection's thread, then validated and cut into page
// rows on a worker, so that the next blob is validated while the pages of
// the previous one are written. A failure to read is kept for the blob's
// turn: failures come in the order of the loads.
struct Validation {
  std::exception_ptr read_failure;
  std::future<Validated> rows;
};

Validation start_validation(const sqlite::Connection& db, const protocol_search::SearchDescriptor& descriptor) {
  Validation validation;
  try {
    validation.rows = std::async([blob = stored_blob(db, descriptor.sha256), &descriptor] {
      return page_rows({reinterpret_cast<const char*>(blob.data()), blob.size()}, descriptor);
    });
  } catch (...) {
    validation.read_failure = std::current_exception();
  }
  return validation;
}

PageRows validated(Validation& validation) {
  if (validation.read_failure) std::rethrow_exception(validation.read_failure);
  Validated rows = validation.rows.get();
  if (!rows) throw protocol(std::string(rows.error().message));
  return std::move(*rows);
}

// Writes the pages of a file whose earlier rows are gone, then its active row.
void write_pages(sqlite::Connection& db, const Load& load, const PageRows& rows) {
  sqlite::Statement insert = db.prepare("INSERT INTO reference_search_fts VALUES(?1,?2,0,?3)");
  for (const auto& [page, text] : rows.rows) {
    insert.bind_all_in_place(load.file_id, static_cast<std::int64_t>(page), text);
    insert.run();
    insert.reset();
  }
  db.execute(
      "INSERT INTO reference_search_active VALUES(?1,?2,?3) "
      "ON CONFLICT(file_id) DO UPDATE SET sha256=excluded.sha256,descriptor=excluded.descriptor",
      load.file_id, load.descriptor->sha256, common::to_text(*load.descriptor));
}

// FTS5 holds the terms of the rows written or deleted in memory up to its
// 'hashsize' (1 MiB unless set) and writes them out as a segment each time,
// to be merged with the others later. While blobs load it holds up to
// 64 MiB, so that a rebuild writes one segment; the table's setting is put
// back after the loads (the held terms are written at the latest on commit).
class BulkLoad {
 public:
  explicit BulkLoad(sqlite::Connection& db) : db_(db) {
    sqlite::Statement row = db.prepare("SELECT v FROM reference_search_fts_config WHERE k='hashsize'");
    if (row.step()) saved_ = row.column_int(0);
    set(64 << 20);
  }
  BulkLoad(const BulkLoad&) = delete;
  BulkLoad& operator=(const BulkLoad&) = delete;
  // After a failure the transaction rolls back, the setting with it: the
  // table's value is put back in memory as well, at best.
  ~BulkLoad() {
    if (done_) return;
    try {
      finish();
    } catch (...) {
    }
  }

  void finish() {
    done_ = true;
    set(saved_.value_or(default_size));
    if (!saved_) db_.execute("DELETE FROM reference_search_fts_config WHERE k='hashsize'");
  }

 private:
  static constexpr std::int64_t default_size = 1 << 20;  // FTS5's own
  void set(std::int64_t bytes) {
    db_.execute("INSERT INTO reference_search_fts(reference_search_fts,rank) VALUES('hashsize',?1)", bytes);
  }
  sqlite::Connection& db_;
  std::optional<std::int64_t> saved_;
  bool done_ = false;
};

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
    std::vector<std::string> leaving;
    for (const auto& [file_id, sha256] : installed_blobs)
      if (!wanted.contains(file_id)) leaving.push_back(file_id);
    nlohmann::json stale = leaving;
    for (const auto& descriptor : *descriptors) {
      const std::string file_id = "official-" + descriptor.file_id;
      const auto installed = installed_blobs.find(file_id);
      if (installed == installed_blobs.end() || installed->second != descriptor.sha256) stale.push_back(file_id);
    }

    // The blobs to load: those whose digest differs from the active row's
    // as each earlier load leaves it.
    std::vector<Load> loads;
    std::set<std::string> loaded;
    for (const auto& descriptor : *descriptors) {
      std::string file_id = "official-" + descriptor.file_id;
      const auto active = installed_blobs.find(file_id);
      if (active != installed_blobs.end() && active->second == descriptor.sha256) continue;
      installed_blobs.insert_or_assign(file_id, descriptor.sha256);
      const bool again = !loaded.insert(file_id).second;
      loads.push_back({std::move(file_id), &descriptor, again});
    }
    std::optional<BulkLoad> bulk;
    if (!loads.empty()) bulk.emplace(db);
    db.execute("DELETE FROM reference_search_fts WHERE file_id IN (SELECT value FROM json_each(?1))", stale.dump());
    for (const std::string& file_id : leaving) db.execute("DELETE FROM reference_search_active WHERE file_id=?1", file_id);
    // A table left without rows may still hold the index of deleted ones,
    // which loads would merge through: dropped, from the table's own rows.
    if (bulk && db.query_int("SELECT NOT EXISTS(SELECT 1 FROM reference_search_fts)") != 0)
      db.execute("INSERT INTO reference_search_fts(reference_search_fts) VALUES('rebuild')");

    // While a blob's pages are written, the next two blobs are validated.
    constexpr std::size_t ahead = 2;
    std::deque<Validation> pending;
    std::size_t started = 0;
    for (const Load& load : loads) {
      while (started < loads.size() && pending.size() <= ahead)
        pending.push_back(start_validation(db, *loads[started++].descriptor));
      const PageRows rows = validated(pending.front());
      pending.pop_front();
      if (load.again) db.execute("DELETE FROM reference_search_fts WHERE file_id=?1", load.file_id);
      write_pages(db, load, rows);
    }
    if (bulk) bulk->finish();
    db.execute(
        "INSERT INTO reference_search_generation VALUES(1,?1) "
        "ON CONFLICT(id) DO UPDATE SET library_version=excluded.library_version",
        static_cast<std::int64_t>(catalog.library_version));
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

sqlite::Blob stored_blob(const sqlite::Connection& db, std::string_view sha256) {
  // A payload that is neither a blob nor a text is read as the column gives it.
  sqlite::Statement row = db.prepare(
      "SELECT rowid,CASE WHEN typeof(payload) NOT IN ('blob','text') THEN payload END "
      "FROM reference_search_blobs WHERE sha256=?1");
  row.bind(1, sha256);
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "query returned no row");
  if (!row.is_null(1)) return row.column_blob(1);
  return db.read_blob("reference_search_blobs", "payload", row.column_int(0));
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
