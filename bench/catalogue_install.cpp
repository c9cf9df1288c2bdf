// The installation of a verified signed catalogue near the 8,388,608-byte
// payload cap (as many documents as fit, each replacing the next, 100
// categories in a chain, 100 withdrawals, 100 NS1 versions of 10 rows):
// recording and installing it (`authenticated` then `activate_scoped`) on an
// empty library and again unchanged, against decoding its payload strictly
// (the baseline, in the same run). Its floors: the payload decoded and the
// rows an installation leaves copied into an empty library, table by table
// with INSERT … SELECT from a file holding them (SQLite copies the stored
// records of a table without foreign keys whole there, so no implementation
// writes them for less); and the floor of the installation's own work, which
// is handed the catalogue its check decoded: the payload hashed once and
// packed with that digest as the journal keeps it, and the same rows held in
// memory (read from an installed library beforehand), inserted table by
// table, parents first, each record built from its values and every key
// checked: one INSERT … SELECT from memory_rows for a table of at most 12
// columns without blobs (as the installation writes them), from a read-only
// in-memory image of the installed library, attached untimed, for the
// others; the rows a new library already holds and an installation changes
// (the installed state with its payload, the active NS1 version) are
// updated to their installed values, one UPDATE a row.
//
// Then the same catalogue less its last 1,000 documents, which it purges:
// installed again with its 1,000 recorded purge orders re-applied, against
// the same catalogue without purge orders installed again.
//
// Each installation again starts from a fresh copy of the same library,
// made untimed (each library installed again once before it is copied),
// three of them in each repetition, and every entry is repeated 15 times:
// single installations of 100 ms on a shared machine vary by a fifth from
// one to the next.
//   build/bench/bench_catalogue_install
#include "median_reporter.hpp"

#include "catalogue_rows.hpp"

#include "startup/database.hpp"
#include "local_storage/history_storage.hpp"
#include "database/stamps.hpp"
#include "references/remote/store.hpp"
#include "reference_protocol/decode.hpp"
#include "reference_protocol/library.hpp"

#include "common/hash.hpp"
#include "common/record.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <deque>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <unistd.h>

namespace {

using namespace reference_protocol;
using namespace catalogue_rows;
namespace store = references::remote::store;

constexpr std::size_t category_count = 100;
constexpr std::size_t purged_count = 1'000;

void require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

std::string hours_from_now(int hours) {
  return database::rfc3339_utc(std::chrono::system_clock::now() + std::chrono::hours(hours));
}

// Documents d0 … d<documents - 1>; purge orders for d<documents> … d<documents + purged - 1>.
Catalog with_documents(std::uint64_t version, std::size_t documents, std::size_t purged) {
  Catalog c;
  c.schema_version = 5;
  c.library_id = "com.corvantile.studio.references";
  c.library_version = version;
  c.published_at = hours_from_now(-24);
  c.expires_at = hours_from_now(24 * 30);
  c.categories = chain(category_count);
  for (std::size_t i = 0; i < documents; ++i) c.documents.push_back(document(i, false, category_count));
  for (std::size_t i = 0; i + 1 < documents; ++i)
    c.relations.push_back({numbered("l", i), numbered("d", i), numbered("d", i + 1), std::nullopt, std::nullopt,
                           "replaces", "", "", "", author, "2024-05-01T00:00:00Z"});
  for (std::size_t i = 0; i < 100; ++i)
    c.withdrawals.push_back({numbered("d", i * 3), "Remplacé", "2024-05-02T00:00:00Z"});
  for (std::size_t i = documents; i < documents + purged; ++i)
    c.purges.push_back({numbered("d", i), {{numbered("f", i), sha(i)}}, "2024-05-03T00:00:00Z"});
  c.ns1 = ns1_library(c.documents, 0, 10);
  return c;
}

struct Installable {
  Catalog catalog;
  std::string payload;
  explicit Installable(Catalog made) : catalog(std::move(made)), payload(common::to_text(catalog)) {
    require(payload.size() <= library_payload_cap, "payload over the cap");
    require(decode<Catalog>(payload, library_payload_cap).has_value(), "the payload does not decode");
  }
};

void install(sqlite::Connection& db, const Installable& installable) {
  const std::string digest = store::authenticated(db, installable.catalog, installable.payload);
  store::activate_scoped(db, installable.catalog, installable.payload, digest, false);
}

std::int64_t official_documents(const sqlite::Connection& db) {
  return db.query_int("SELECT count(*) FROM reference_documents WHERE created_by IS NULL");
}

// The most documents whose catalogue fits under the cap.
std::size_t fitting_documents() {
  std::size_t fits = purged_count + 100, too_many = 20'000;
  while (too_many - fits > 1) {
    const std::size_t middle = (fits + too_many) / 2;
    (common::to_text(with_documents(1, middle, 0)).size() <= library_payload_cap ? fits : too_many) = middle;
  }
  return fits;
}

// The tables an installation fills (empty in a new library, holding rows in
// `installed`), each after the tables its foreign keys name.
std::vector<std::string> filled_tables(const sqlite::Connection& installed) {
  sqlite::Connection fresh = startup::open_database(":memory:");
  std::map<std::string, std::set<std::string>> parents;
  auto tables = installed.prepare("SELECT name FROM pragma_table_list WHERE schema='main' AND type IN ('table','virtual') "
                                  "AND name NOT LIKE 'sqlite_%' ORDER BY name");
  while (tables.step()) {
    const std::string name(tables.column_view(0));
    const std::string count = "SELECT count(*) FROM \"" + name + "\"";
    if (installed.query_int(count) == 0 || fresh.query_int(count) != 0) continue;
    auto keys = installed.prepare("SELECT \"table\" FROM pragma_foreign_key_list(?1)");
    keys.bind(1, name);
    parents[name];
    while (keys.step())
      if (keys.column_view(0) != name) parents[name].insert(std::string(keys.column_view(0)));
  }
  std::vector<std::string> ordered;
  while (ordered.size() < parents.size()) {
    const std::size_t before = ordered.size();
    for (const auto& [table, needed] : parents) {
      if (std::ranges::find(ordered, table) != ordered.end()) continue;
      if (std::ranges::all_of(needed, [&](const std::string& parent) {
            return !parents.contains(parent) || std::ranges::find(ordered, parent) != ordered.end();
          }))
        ordered.push_back(table);
    }
    require(ordered.size() > before, "foreign keys in a circle");
  }
  return ordered;
}

// The rows an installation leaves in one table, held in memory, and the
// one statement that inserts them all into another library.
class HeldTable {
 public:
  HeldTable(const sqlite::Connection& installed, const std::string& name) {
    sqlite::Statement rows = installed.prepare("SELECT * FROM main.\"" + name + "\"");
    const int columns = sqlite3_column_count(rows.handle());
    bool in_cells = columns <= sqlite::Rows::max_columns;
    while (in_cells && rows.step())
      for (int c = 0; c < columns; ++c) {
        if (rows.is_null(c)) {
          cells_.emplace_back();
        } else {
          if (sqlite3_column_type(rows.handle(), c) == SQLITE_BLOB) in_cells = false;
          cells_.emplace_back(rows.column_text(c));
        }
      }
    std::string selected;
    for (int c = 0; c < columns; ++c) selected += (c == 0 ? "c" : ",c") + std::to_string(c);
    if (in_cells) {
      held_.emplace(columns);
      for (std::size_t first = 0; first < cells_.size(); first += static_cast<std::size_t>(columns))
        add(first);
      insert_ = "INSERT INTO main.\"" + name + "\" SELECT " + selected + " FROM memory_rows(?1)";
    } else {
      cells_.clear();
      insert_ = "INSERT INTO main.\"" + name + "\" SELECT * FROM installed.\"" + name + "\" WHERE true";
    }
  }

  void insert_into(sqlite::Connection& db) const {
    if (held_)
      db.execute(insert_, *held_);
    else
      db.execute_batch(insert_);
  }

 private:
  // One row of cells from `first` on.
  void add(std::size_t first) {
    const auto row = [&]<std::size_t... K>(std::index_sequence<K...>) { held_->add(cells_[first + K]...); };
    switch (held_->columns()) {
      case 1: return row(std::make_index_sequence<1>());
      case 2: return row(std::make_index_sequence<2>());
      case 3: return row(std::make_index_sequence<3>());
      case 4: return row(std::make_index_sequence<4>());
      case 5: return row(std::make_index_sequence<5>());
      case 6: return row(std::make_index_sequence<6>());
      case 7: return row(std::make_index_sequence<7>());
      case 8: return row(std::make_index_sequence<8>());
      case 9: return row(std::make_index_sequence<9>());
      case 10: return row(std::make_index_sequence<10>());
      case 11: return row(std::make_index_sequence<11>());
      default: return row(std::make_index_sequence<12>());
    }
  }

  std::deque<std::optional<std::string>> cells_;  // stays in place: the rows read them there
  std::optional<sqlite::Rows> held_;
  std::string insert_;
};

// The rows of a new library that an installation changes, held as it leaves
// them, and the one UPDATE a row that writes them into another new library.
class HeldUpdates {
 public:
  // `before`: the library as it was before the installation written in
  // `installed_file`.
  HeldUpdates(sqlite::Connection& before, const std::filesystem::path& installed_file) {
    before.execute("ATTACH ?1 AS installed", installed_file.string());
    auto tables = before.prepare("SELECT name FROM pragma_table_list WHERE schema='main' AND type='table' "
                                 "AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (tables.step()) {
      const std::string name(tables.column_view(0));
      const std::string quoted = "\"" + name + "\"";
      if (before.query_int("SELECT count(*) FROM main." + quoted) == 0) continue;
      std::string assigned;
      int columns = 0;
      sqlite::Statement column = before.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
      column.bind(1, name);
      while (column.step()) {
        ++columns;
        assigned += (columns == 1 ? "\"" : ",\"") + std::string(column.column_view(0)) + "\"=?" +
                    std::to_string(columns);
      }
      sqlite::Statement changed = before.prepare("SELECT rowid,* FROM installed." + quoted +
                                                 " EXCEPT SELECT rowid,* FROM main." + quoted);
      while (changed.step()) {
        Update update{"UPDATE main." + quoted + " SET " + assigned + " WHERE rowid=?" + std::to_string(columns + 1),
                      {}};
        // The columns, then the row id.
        for (int c = 1; c <= columns + 1; ++c)
          update.values.push_back(sqlite3_value_dup(sqlite3_column_value(changed.handle(), c % (columns + 1))));
        updates_.push_back(std::move(update));
      }
    }
    before.execute_batch("DETACH installed");
  }
  HeldUpdates(const HeldUpdates&) = delete;
  HeldUpdates& operator=(const HeldUpdates&) = delete;
  ~HeldUpdates() {
    for (Update& update : updates_)
      for (sqlite3_value* value : update.values) sqlite3_value_free(value);
  }

  std::size_t size() const { return updates_.size(); }

  void write_into(sqlite::Connection& db) const {
    for (const Update& update : updates_) {
      sqlite::Statement statement = db.prepare(update.sql);
      for (std::size_t i = 0; i < update.values.size(); ++i)
        bind_in_place(statement, static_cast<int>(i + 1), update.values[i]);
      statement.run();
      require(sqlite3_changes(db.handle()) == 1, "row not updated");
    }
  }

 private:
  // Texts and blobs read where the held value keeps them, as the installation binds its own.
  static void bind_in_place(sqlite::Statement& statement, int index, sqlite3_value* value) {
    sqlite3_stmt* handle = statement.handle();
    int bound = SQLITE_OK;
    switch (sqlite3_value_type(value)) {
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        bound = sqlite3_bind_text64(handle, index, text, sqlite3_value_bytes(value), SQLITE_STATIC, SQLITE_UTF8);
        break;
      }
      case SQLITE_BLOB: {
        const void* blob = sqlite3_value_blob(value);
        bound = sqlite3_bind_blob64(handle, index, blob, sqlite3_value_bytes(value), SQLITE_STATIC);
        break;
      }
      default:
        bound = sqlite3_bind_value(handle, index, value);
    }
    require(bound == SQLITE_OK, "value not bound");
  }
  struct Update {
    std::string sql;
    std::vector<sqlite3_value*> values;
  };
  std::vector<Update> updates_;
};

// A copy of `library` page by page in a new in-memory library.
sqlite::Connection copy_of(const sqlite::Connection& library) {
  sqlite::Connection copy = startup::open_database(":memory:");
  sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", library.handle(), "main");
  require(backup != nullptr, "no backup");
  const int stepped = sqlite3_backup_step(backup, -1);
  require(sqlite3_backup_finish(backup) == SQLITE_OK && stepped == SQLITE_DONE, "library not copied");
  return copy;
}

struct Libraries {
  std::size_t documents = fitting_documents();
  Installable full{with_documents(1, documents, 0)};
  Installable purging{with_documents(2, documents - purged_count, purged_count)};
  Installable trimmed{with_documents(2, documents - purged_count, 0)};
  sqlite::Connection installed_full = startup::open_database(":memory:");
  sqlite::Connection installed_purging = startup::open_database(":memory:");
  sqlite::Connection installed_trimmed = startup::open_database(":memory:");

  // Named by the process: two runs side by side each keep their own.
  std::filesystem::path installed_file =
      std::filesystem::temp_directory_path() / ("bench-catalogue-installed-" + std::to_string(::getpid()) + ".sqlite");
  std::vector<std::string> filled;
  std::vector<unsigned char> installed_image;  // the bytes of installed_file
  std::vector<HeldTable> held;                  // of installed_full, in the order of `filled`
  std::optional<HeldUpdates> updated;           // the rows of a new library installed_full changed

  ~Libraries() { std::filesystem::remove(installed_file); }

  Libraries() {
    sqlite::Connection before = copy_of(installed_full);
    install(installed_full, full);
    std::filesystem::remove(installed_file);
    installed_full.execute("VACUUM INTO ?1", installed_file.string());
    updated.emplace(before, installed_file);
    require(updated->size() == 2, "not the two rows a new library holds and an installation changes");
    filled = filled_tables(installed_full);
    held.reserve(filled.size());
    for (const std::string& table : filled) held.emplace_back(installed_full, table);
    std::ifstream image(installed_file, std::ios::binary);
    installed_image.assign(std::istreambuf_iterator<char>(image), std::istreambuf_iterator<char>());
    install(installed_purging, full);
    install(installed_purging, purging);
    install(installed_trimmed, trimmed);
    // Installed again once, as every timed installation again is.
    install(installed_full, full);
    install(installed_purging, purging);
    install(installed_trimmed, trimmed);
    require(official_documents(installed_full) == static_cast<std::int64_t>(documents), "documents missing");
    require(official_documents(installed_purging) == official_documents(installed_trimmed), "purges missed");
    require(installed_purging.query_int("SELECT count(*) FROM reference_remote_purges") ==
                static_cast<std::int64_t>(purged_count),
            "purge orders not recorded");
  }
};
Libraries* libraries = nullptr;

void decode_payload(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decode<Catalog>(libraries->full.payload, library_payload_cap));
}

void install_on_empty_library(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite::Connection db = startup::open_database(":memory:");
    state.ResumeTiming();
    install(db, libraries->full);
    state.PauseTiming();
    require(official_documents(db) == static_cast<std::int64_t>(libraries->documents), "documents missing");
    state.ResumeTiming();
  }
}

void floor_decode_and_copy_rows(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite::Connection db = startup::open_database(":memory:");
    db.execute("ATTACH ?1 AS installed", libraries->installed_file.string());
    state.ResumeTiming();
    benchmark::DoNotOptimize(decode<Catalog>(libraries->full.payload, library_payload_cap));
    sqlite::Transaction transaction(db);
    for (const std::string& table : libraries->filled)
      db.execute_batch("INSERT INTO main.\"" + table + "\" SELECT * FROM installed.\"" + table + "\"");
    transaction.commit();
    state.PauseTiming();
    require(official_documents(db) == static_cast<std::int64_t>(libraries->documents), "documents missing");
    state.ResumeTiming();
  }
}

void floor_hash_pack_and_insert_rows(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite::Connection db = startup::open_database(":memory:");
    db.execute_batch("ATTACH ':memory:' AS installed");
    std::vector<unsigned char>& image = libraries->installed_image;
    require(sqlite3_deserialize(db.handle(), "installed", image.data(), static_cast<sqlite3_int64>(image.size()),
                                static_cast<sqlite3_int64>(image.size()), SQLITE_DESERIALIZE_READONLY) == SQLITE_OK,
            "image not attached");
    state.ResumeTiming();
    // No decoding: the installation is handed the catalogue its check decoded.
    const std::string& payload = libraries->full.payload;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    const common::Sha256Digest digest = common::sha256(bytes);
    benchmark::DoNotOptimize(history_storage::pack(bytes, digest));
    sqlite::Transaction transaction(db);
    for (const HeldTable& table : libraries->held) table.insert_into(db);
    libraries->updated->write_into(db);
    transaction.commit();
    state.PauseTiming();
    require(official_documents(db) == static_cast<std::int64_t>(libraries->documents), "documents missing");
    state.ResumeTiming();
  }
}

// `installable` installed again on a fresh copy of `library`.
void install_again(benchmark::State& state, const sqlite::Connection& library, const Installable& installable) {
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<sqlite::Connection> db = copy_of(library);
    state.ResumeTiming();
    install(*db, installable);
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
}

void install_again_unchanged(benchmark::State& state) {
  install_again(state, libraries->installed_full, libraries->full);
}

void install_again_with_purges(benchmark::State& state) {
  install_again(state, libraries->installed_purging, libraries->purging);
}

void install_again_without_purges(benchmark::State& state) {
  install_again(state, libraries->installed_trimmed, libraries->trimmed);
}

}  // namespace

BENCHMARK(decode_payload)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(install_on_empty_library)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(floor_decode_and_copy_rows)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(floor_hash_pack_and_insert_rows)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(install_again_unchanged)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(install_again_with_purges)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(install_again_without_purges)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  Libraries made;
  libraries = &made;
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("catalogue: %zu bytes of payload, %zu documents; with purges: %zu bytes, %zu documents and "
                    "%zu purge orders; in-memory databases\n",
                    libraries->full.payload.size(), libraries->documents, libraries->purging.payload.size(),
                    libraries->documents - purged_count, purged_count);
      },
      {{"install_on_empty_library", "decode_payload"},
       {"floor_decode_and_copy_rows", "decode_payload"},
       {"floor_hash_pack_and_insert_rows", "decode_payload"},
       {"install_on_empty_library", "floor_hash_pack_and_insert_rows"},
       {"install_again_unchanged", "decode_payload"},
       {"install_again_with_purges", "install_again_without_purges"}},
      15);
}
