// The cost of the SQLCipher-format layer against the floor its format sets,
// timed in pairs so that the comparison outlasts the noise of a shared machine.
//
// Per 4 KiB page the format costs one HMAC and one AES-256-CBC pass. Each
// workload runs on a plain database (SQLite's unix VFS, nothing wiped) and on
// an encrypted one opened as the program opens it, while the codec counts the
// pages it decrypts and encrypts. The floor of a workload is
//   plain time + pages decrypted × decrypt cost + pages encrypted × encrypt cost
// at each page-cache size: SQLite's default (2,000 KiB) and 8, 32 and 64 MiB.
// The read database is about 40 MiB.
//
// Workloads: 100,000 rows inserted in transactions of 1,000 (each row also
// indexed in a full-text table), point reads by key, a range scan of 1,000
// rows, a full-text query.
//
// Method. A case (workload and page cache) runs in rounds. Every round opens
// fresh connections for all its roads (plain and encrypted, or the four
// peers) and warms each the same way: the integrity check a keyed connection
// of the program runs as it opens (so every road reads every page in the same
// order at the same page cache), one pass over every table and index, then
// one untimed round of the workload. The round's work is then cut in slices
// (an insert slice is one transaction of 1,000 rows, a read slice at least
// --slice-ms of the plain road's CPU time), and the roads take their slices
// in turn, in an order that changes from slice to slice (a balanced Latin
// square: ABBA for two roads), so that a busy moment of the shared machine or
// a change of clock speed falls on every road alike. Every road runs the same
// operations (the same keys and terms, in the same order). Times are of the
// thread's CPU (user and system: the reads of SQLite's pages from the
// file-system cache count, a wait for the disk does not), with real time
// beside them. Each round also times the codec on one page, so the floor of a
// round uses the per-page cost of the same moment. The tables show the
// medians of the per-round ratios, each with the interval that holds the true
// median with about 95 % confidence (order statistics of the rounds), and the
// medians of the times per operation.
//
// The peer comparison runs the same workloads with FTS4 (SQLite 3.15 has no
// FTS5) on seven roads, each encrypted one against the plain SQLite it runs
// on: our layer with SQLCipher 3's parameters on the system SQLite, with
// memory security on (as the program) and off (the peer's work: 3.4.1 does
// not wipe what SQLite frees), Debian's libsqlcipher 3.4.1 (loaded with its
// own symbols), and each SQLite unkeyed with its default pages and with the
// encrypted roads' pages, all at the program's page-cache size. Its verdict
// is the per-round ratio of the two overheads, (ours / plain 3.40) / (peer /
// plain 3.15), against plain SQLite with the same pages (the layer's own cost)
// and with its default pages (against what a user would otherwise run).
//
// Options: --rounds=N (read rounds, 16), --insert-rounds=N (10), --slices=N
// (read slices per round, 20), --slice-ms=N (2), --slice-reads=N (reads per
// slice instead of --slice-ms), --only=WORD[,WORD] (the cases whose name holds
// one of the words). The databases live in a directory of
// TMPDIR removed at exit.
#include "local_storage/cipher/keyed.hpp"
#include "local_storage/cipher/memory.hpp"
#include "local_storage/cipher/page_codec.hpp"
#include "local_storage/cipher/vfs.hpp"
#include "work_directory.hpp"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <time.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace cipher = local_storage::cipher;

constexpr std::array<std::uint8_t, 32> key = {7, 1, 4, 2, 8, 5, 7, 1, 4, 2, 8, 5, 7, 1, 4, 2,
                                              8, 5, 7, 1, 4, 2, 8, 5, 7, 1, 4, 2, 8, 5, 7, 1};
constexpr const char* key_pragma = "PRAGMA key = \"x'0701040208050701040208050701040208050701040208050701040208050701'\"";
constexpr int row_count = 100'000;
constexpr int rows_per_transaction = 1'000;
constexpr int range_length = 1'000;
constexpr const char* cipher3_vfs = "bench-cipher-sqlcipher3";

// ---- the SQLite interface of either library ----------------------------------

// The few entry points the workloads use, from the system SQLite or from
// libsqlcipher, whose symbols are the same names.
struct Api {
  int (*open_v2)(const char*, sqlite3**, int, const char*);
  int (*close)(sqlite3*);
  int (*exec)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**);
  int (*prepare_v2)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
  int (*step)(sqlite3_stmt*);
  int (*reset)(sqlite3_stmt*);
  int (*finalize)(sqlite3_stmt*);
  int (*bind_int64)(sqlite3_stmt*, int, sqlite3_int64);
  int (*bind_double)(sqlite3_stmt*, int, double);
  int (*bind_text)(sqlite3_stmt*, int, const char*, int, void (*)(void*));
  sqlite3_int64 (*column_int64)(sqlite3_stmt*, int);
  double (*column_double)(sqlite3_stmt*, int);
  const unsigned char* (*column_text)(sqlite3_stmt*, int);
  const char* (*errmsg)(sqlite3*);
  const char* (*libversion)();
};

const Api system_api{sqlite3_open_v2,     sqlite3_close,       sqlite3_exec,        sqlite3_prepare_v2,
                     sqlite3_step,        sqlite3_reset,       sqlite3_finalize,    sqlite3_bind_int64,
                     sqlite3_bind_double, sqlite3_bind_text,   sqlite3_column_int64, sqlite3_column_double,
                     sqlite3_column_text, sqlite3_errmsg,      sqlite3_libversion};

// Debian's libsqlcipher, bound to its own symbols (RTLD_DEEPBIND) so that its
// SQLite never calls into the system one; none when it is not installed.
const Api* sqlcipher_api() {
  static const std::optional<Api> api = []() -> std::optional<Api> {
    void* library = dlopen("libsqlcipher.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (library == nullptr) return std::nullopt;
    bool found = true;
    const auto symbol = [&]<typename T>(T& target, const char* name) {
      target = reinterpret_cast<T>(dlsym(library, name));
      found = found && target != nullptr;
    };
    Api out{};
    symbol(out.open_v2, "sqlite3_open_v2");
    symbol(out.close, "sqlite3_close");
    symbol(out.exec, "sqlite3_exec");
    symbol(out.prepare_v2, "sqlite3_prepare_v2");
    symbol(out.step, "sqlite3_step");
    symbol(out.reset, "sqlite3_reset");
    symbol(out.finalize, "sqlite3_finalize");
    symbol(out.bind_int64, "sqlite3_bind_int64");
    symbol(out.bind_double, "sqlite3_bind_double");
    symbol(out.bind_text, "sqlite3_bind_text");
    symbol(out.column_int64, "sqlite3_column_int64");
    symbol(out.column_double, "sqlite3_column_double");
    symbol(out.column_text, "sqlite3_column_text");
    symbol(out.errmsg, "sqlite3_errmsg");
    symbol(out.libversion, "sqlite3_libversion");
    if (!found) return std::nullopt;
    return out;
  }();
  return api ? &*api : nullptr;
}

// A connection of either library; the program's own connections are kept
// alive by `owned`.
class Db {
 public:
  Db(const Api& api, sqlite3* handle, std::optional<sqlite::Connection> owned = std::nullopt)
      : api_(&api), handle_(handle), owned_(std::move(owned)) {}
  Db(Db&& other) noexcept
      : api_(other.api_), handle_(std::exchange(other.handle_, nullptr)), owned_(std::move(other.owned_)) {}
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db() {
    if (!owned_ && handle_ != nullptr) api_->close(handle_);
  }

  const Api& api() const { return *api_; }
  sqlite3* handle() const { return handle_; }

  void exec(const std::string& sql) const {
    char* message = nullptr;
    if (api_->exec(handle_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message ? message : api_->errmsg(handle_);
      throw std::runtime_error(fmt::format("{}: {}", sql, text));
    }
  }

 private:
  const Api* api_;
  sqlite3* handle_;
  std::optional<sqlite::Connection> owned_;
};

class Statement {
 public:
  Statement(const Db& db, const char* sql) : api_(&db.api()) {
    if (api_->prepare_v2(db.handle(), sql, -1, &statement_, nullptr) != SQLITE_OK)
      throw std::runtime_error(fmt::format("{}: {}", sql, api_->errmsg(db.handle())));
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { api_->finalize(statement_); }

  Statement& bind(int index, std::int64_t value) { return check(api_->bind_int64(statement_, index, value)); }
  Statement& bind(int index, double value) { return check(api_->bind_double(statement_, index, value)); }
  // The text must outlive the step (rows and terms are static).
  Statement& bind(int index, const std::string& text) {
    return check(api_->bind_text(statement_, index, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC));
  }
  bool step() {
    const int rc = api_->step(statement_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(fmt::format("step failed: {}", rc));
    return rc == SQLITE_ROW;
  }
  void reset() { api_->reset(statement_); }
  std::int64_t column_int(int column) { return api_->column_int64(statement_, column); }
  double column_double(int column) { return api_->column_double(statement_, column); }
  const unsigned char* column_text(int column) { return api_->column_text(statement_, column); }

 private:
  Statement& check(int rc) {
    if (rc != SQLITE_OK) throw std::runtime_error("bind failed");
    return *this;
  }
  const Api* api_;
  sqlite3_stmt* statement_ = nullptr;
};

// ---- targets ----------------------------------------------------------------

enum class Opening : std::uint8_t {
  plain_unix,        // system SQLite, its unix VFS, nothing wiped
  program_keyed,     // a keyed connection as the program opens it (SQLCipher 4 parameters)
  cipher3_keyed,     // our layer with SQLCipher 3's parameters, keyed by PRAGMA key
  sqlcipher_plain,   // libsqlcipher, no key: its SQLite 3.15
  sqlcipher_keyed,   // libsqlcipher keyed by PRAGMA key
};

// Our layer wipes what SQLite frees while memory security is on, a switch of
// the whole process, set for each road before it runs. A plain database of
// SQLite's default pages or of SQLCipher 3's (1,024 bytes, 48 of them
// reserved).
struct Target {
  const char* name;
  Opening opening;
  bool wipes;
  bool cipher3_pages = false;
};

constexpr std::array<Target, 2> main_targets{
    {{"plain", Opening::plain_unix, false}, {"encrypted", Opening::program_keyed, true}}};
// libsqlcipher 3.4.1 wipes only its own buffers, not what SQLite frees: our
// layer runs both as the program runs it and, doing the peer's work, without
// memory security. Each SQLite runs plain with its default pages (what a
// user would otherwise run) and with the encrypted roads' pages, which leaves
// the layer's own cost: SQLite 3.40 and 3.15 do not slow down alike on
// smaller pages.
enum PeerRoad : std::size_t { plain_new, plain_new_small, ours_wiping, ours_unwiped, plain_old, plain_old_small, peer };
constexpr std::array<Target, 7> peer_targets{{{"plain-3.40", Opening::plain_unix, false},
                                              {"plain-3.40-1k", Opening::plain_unix, false, true},
                                              {"ours-sqlcipher3", Opening::cipher3_keyed, true},
                                              {"ours-sqlcipher3-unwiped", Opening::cipher3_keyed, false},
                                              {"plain-3.15", Opening::sqlcipher_plain, false},
                                              {"plain-3.15-1k", Opening::sqlcipher_plain, false, true},
                                              {"sqlcipher-3.4.1", Opening::sqlcipher_keyed, false}}};

struct CacheSize {
  const char* name;
  int kibibytes;
};
constexpr std::array<CacheSize, 4> cache_sizes{{{"default", 2000}, {"8MiB", 8192}, {"32MiB", 32768}, {"64MiB", 65536}}};

// What the program's keyed connections use; the peers get the same.
constexpr CacheSize peer_cache{"program", -1};

// A full-text module with the shadow tables a warm pass reads.
struct FullText {
  const char* module;
  std::array<const char*, 2> warm;
};
constexpr FullText fts5{"fts5", {"SELECT sum(length(block)) FROM items_fts_data", "SELECT sum(length(term)) FROM items_fts_idx"}};
constexpr FullText fts4{"fts4", {"SELECT sum(length(block)) FROM items_fts_segments",
                                 "SELECT sum(length(root)) FROM items_fts_segdir"}};

const fs::path& work_directory() {
  static const WorkDirectory directory("corvantile-bench-cipher");
  return directory.path();
}

void remove_database(const fs::path& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

int program_cache_kibibytes() {
  static const int kibibytes = [] {
    const fs::path path = work_directory() / "probe.sqlite";
    remove_database(path);
    auto db = cipher::open_keyed(path, key);
    const std::int64_t pages = db.query_int("PRAGMA cache_size");
    const std::int64_t page_size = db.query_int("PRAGMA page_size");
    return static_cast<int>(pages < 0 ? -pages : pages * page_size / 1024);
  }();
  return kibibytes;
}

constexpr int open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// A new plain database of SQLCipher 3's pages, its header written by the
// system SQLite: SQLite 3.15 keeps the reserved bytes of a database it opens.
void format_cipher3_pages(const fs::path& path) {
  if (fs::exists(path) && fs::file_size(path) > 0) return;
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &handle, open_flags, "unix");
  Db db(system_api, handle);
  if (rc != SQLITE_OK) throw std::runtime_error(fmt::format("open {}: {}", path.string(), sqlite3_errmsg(handle)));
  const cipher::CipherParameters parameters = cipher::CipherParameters::sqlcipher3();
  db.exec(fmt::format("PRAGMA page_size = {}", parameters.page_size));
  int reserve = static_cast<int>(parameters.reserve);
  if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve) != SQLITE_OK)
    throw std::runtime_error("reserved bytes refused");
  db.exec("PRAGMA user_version = 1");
}

Db open_target(const Target& target, const fs::path& path, const CacheSize& cache) {
  cipher::set_memory_security(target.wipes);
  if (target.cipher3_pages) format_cipher3_pages(path);
  const auto open_with = [&](const Api& api, const char* vfs) {
    sqlite3* handle = nullptr;
    const int rc = api.open_v2(path.c_str(), &handle, open_flags, vfs);
    Db db(api, handle);
    if (rc != SQLITE_OK) throw std::runtime_error(fmt::format("open {}: {}", path.string(), api.errmsg(handle)));
    return db;
  };
  std::optional<Db> db;
  switch (target.opening) {
    case Opening::plain_unix: db.emplace(open_with(system_api, "unix")); break;
    case Opening::program_keyed: {
      sqlite::Connection connection = cipher::open_keyed(path, key);
      sqlite3* handle = connection.handle();
      db.emplace(system_api, handle, std::move(connection));
      break;
    }
    case Opening::cipher3_keyed:
      db.emplace(open_with(system_api, cipher3_vfs));
      db->exec(key_pragma);
      break;
    case Opening::sqlcipher_plain: db.emplace(open_with(*sqlcipher_api(), nullptr)); break;
    case Opening::sqlcipher_keyed:
      db.emplace(open_with(*sqlcipher_api(), nullptr));
      db->exec(key_pragma);
      break;
  }
  // Temporary data in memory on every road, as on the program's keyed
  // connections and in libsqlcipher's build (SQLITE_TEMP_STORE=2): the
  // sorters of the full-text queries otherwise work differently.
  db->exec("PRAGMA temp_store = MEMORY");
  // A keyed connection of the program has read every page by now, in its
  // integrity check at the program's page cache: every other road does the
  // same, or the pages would sit in memory in another order on each road.
  if (target.opening != Opening::program_keyed) {
    db->exec(fmt::format("PRAGMA cache_size = -{}", program_cache_kibibytes()));
    Statement check(*db, "PRAGMA integrity_check");
    if (!check.step() || std::string_view(reinterpret_cast<const char*>(check.column_text(0))) != "ok")
      throw std::runtime_error(fmt::format("{}: integrity check failed", path.string()));
  }
  const int kibibytes = cache.kibibytes < 0 ? program_cache_kibibytes() : cache.kibibytes;
  db->exec(fmt::format("PRAGMA cache_size = -{}", kibibytes));
  db->exec("SELECT count(*) FROM sqlite_master");
  return std::move(*db);
}

// ---- workloads --------------------------------------------------------------

// Bodies of a dozen words from a vocabulary of syllables, the same in every run.
struct Rows {
  std::vector<std::string> codes;
  std::vector<std::string> bodies;
};

const Rows& rows() {
  static const Rows generated = [] {
    static constexpr std::array<const char*, 16> syllables = {"sig", "na", "voi", "rail", "ai", "guil", "le", "con",
                                                              "tro", "lo", "ca", "ble", "gra", "is", "sa", "ge"};
    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> syllable(0, syllables.size() - 1);
    std::uniform_int_distribution<int> length(2, 3);
    Rows out;
    for (int n = 0; n < row_count; ++n) {
      std::string body;
      for (int word = 0; word < 12; ++word) {
        if (word) body += ' ';
        for (int s = length(random); s > 0; --s) body += syllables[syllable(random)];
      }
      out.codes.push_back(fmt::format("VT-{:06}", (n * 7919) % row_count));
      out.bodies.push_back(std::move(body));
    }
    return out;
  }();
  return generated;
}

void create_schema(const Db& db, const FullText& text) {
  db.exec("CREATE TABLE items(id INTEGER PRIMARY KEY, code TEXT, amount REAL, body TEXT)");
  db.exec("CREATE INDEX items_code ON items(code)");
  db.exec(fmt::format("CREATE VIRTUAL TABLE items_fts USING {}(body)", text.module));
}

constexpr int transaction_count = row_count / rows_per_transaction;

// Inserts the rows of one transaction of 1,000 (numbered from 0).
class Inserter {
 public:
  explicit Inserter(const Db& db)
      : db_(db),
        item_(db, "INSERT INTO items VALUES (?1, ?2, ?3, ?4)"),
        text_(db, "INSERT INTO items_fts(rowid, body) VALUES (?1, ?2)") {}

  void transaction(int index) {
    const Rows& data = rows();
    db_.exec("BEGIN");
    for (int n = index * rows_per_transaction; n < (index + 1) * rows_per_transaction; ++n) {
      item_.bind(1, std::int64_t{n + 1}).bind(2, data.codes[n]).bind(3, n * 0.25).bind(4, data.bodies[n]);
      item_.step();
      item_.reset();
      text_.bind(1, std::int64_t{n + 1}).bind(2, data.bodies[n]);
      text_.step();
      text_.reset();
    }
    db_.exec("COMMIT");
  }

 private:
  const Db& db_;
  Statement item_;
  Statement text_;
};

void insert_all(const Db& db) {
  Inserter inserter(db);
  for (int index = 0; index < transaction_count; ++index) inserter.transaction(index);
}

// The database the reads of a target use, built once.
const fs::path& read_database(const Target& target, const FullText& text) {
  static std::map<std::string, fs::path> built;
  const std::string name = fmt::format("read-{}-{}.sqlite", target.name, text.module);
  if (const auto found = built.find(name); found != built.end()) return found->second;
  const fs::path path = work_directory() / name;
  remove_database(path);
  {
    const Db db = open_target(target, path, cache_sizes[0]);
    create_schema(db, text);
    insert_all(db);
  }
  return built.emplace(name, path).first->second;
}

// ---- timing -----------------------------------------------------------------

double clock_seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One timed stretch of work: the thread's CPU time, real time, and the pages
// the codec handled meanwhile.
struct Block {
  double cpu = 0;
  double real = 0;
  double decrypted = 0;
  double encrypted = 0;
};

template <typename Work>
Block timed(Work&& work) {
  const cipher::PageOperations before = cipher::page_operations();
  const double real = clock_seconds(CLOCK_MONOTONIC);
  const double cpu = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
  work();
  Block block;
  block.cpu = clock_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
  block.real = clock_seconds(CLOCK_MONOTONIC) - real;
  const cipher::PageOperations after = cipher::page_operations();
  block.decrypted = static_cast<double>(after.decrypted - before.decrypted);
  block.encrypted = static_cast<double>(after.encrypted - before.encrypted);
  return block;
}

// ---- roads of a round -------------------------------------------------------

// One road's connection for one round, opened and warmed before any road of
// the round is timed. A round's work is cut in slices, and the roads take
// their slices in turn.
class Session {
 public:
  virtual ~Session() = default;
  /// Operations per slice, where the workload has a choice.
  virtual void set_operations(int) {}
  /// Starts the slices of a round; `seed` draws the same work on every road.
  virtual void start(std::uint32_t) {}
  /// Untimed: brings the road to the state its timed slices start from.
  virtual void warm(int slices) = 0;
  virtual Block slice(int index) = 0;
};

// Slice n is the n-th transaction of 1,000 rows into a new database.
class InsertSession final : public Session {
 public:
  InsertSession(const Target& target, const CacheSize& cache, const FullText& text)
      : path_(work_directory() / fmt::format("insert-{}.sqlite", target.name)) {
    remove_database(path_);
    db_.emplace(open_target(target, path_, cache));
    create_schema(*db_, text);
    inserter_.emplace(*db_);
  }
  ~InsertSession() override {
    inserter_.reset();
    db_.reset();
    remove_database(path_);
  }
  void warm(int) override {}
  Block slice(int index) override { return timed([&] { inserter_->transaction(index); }); }

 private:
  fs::path path_;
  std::optional<Db> db_;
  std::optional<Inserter> inserter_;
};

using Operation = void (*)(Statement&, std::mt19937&);

struct ReadWork {
  const char* sql;
  Operation one;
};

void point_read(Statement& read, std::mt19937& random) {
  std::uniform_int_distribution<std::int64_t> id(1, row_count);
  read.bind(1, id(random));
  if (!read.step()) throw std::runtime_error("missing row");
  benchmark::DoNotOptimize(read.column_text(1));
  read.reset();
}

void range_scan(Statement& scan, std::mt19937& random) {
  std::uniform_int_distribution<std::int64_t> start(1, row_count - range_length);
  scan.bind(1, start(random)).bind(2, std::int64_t{range_length});
  scan.step();
  benchmark::DoNotOptimize(scan.column_double(0));
  scan.reset();
}

void fts_query(Statement& query, std::mt19937& random) {
  static const std::array<std::string, 4> terms = {"railsig", "voile NEAR guilca", "\"naai tro\"", "congra*"};
  std::uniform_int_distribution<std::size_t> term(0, terms.size() - 1);
  query.bind(1, terms[term(random)]);
  query.step();
  benchmark::DoNotOptimize(query.column_int(0));
  query.reset();
}

constexpr ReadWork point_work{"SELECT code, body FROM items WHERE id = ?1", point_read};
constexpr ReadWork range_work{"SELECT sum(amount), sum(length(body)) FROM items WHERE id BETWEEN ?1 AND ?1 + ?2 - 1",
                              range_scan};
constexpr ReadWork fts_work{"SELECT count(*) FROM items_fts WHERE items_fts MATCH ?1", fts_query};

// A reader of the road's read database whose page cache has seen one pass
// over every table and index.
class ReadSession final : public Session {
 public:
  ReadSession(const Target& target, const CacheSize& cache, const FullText& text, const ReadWork& work)
      : db_(open_target(target, read_database(target, text), cache)), work_(work) {
    std::vector<const char*> warm = {"SELECT sum(length(body)) FROM items",
                                     "SELECT sum(length(code)) FROM items INDEXED BY items_code"};
    warm.insert(warm.end(), text.warm.begin(), text.warm.end());
    for (const char* query : warm) {
      Statement statement(db_, query);
      statement.step();
    }
    statement_.emplace(db_, work.sql);
  }
  void set_operations(int operations) override { operations_ = operations; }
  void start(std::uint32_t seed) override { random_.seed(seed); }
  void warm(int slices) override {
    start(1'000'000);
    for (int n = 0; n < slices; ++n) slice(n);
  }
  Block slice(int) override {
    return timed([&] {
      for (int n = 0; n < operations_; ++n) work_.one(*statement_, random_);
    });
  }

 private:
  Db db_;
  const ReadWork& work_;
  std::optional<Statement> statement_;
  int operations_ = 1;
  std::mt19937 random_;
};

struct Workload {
  const char* name;
  const ReadWork* read;  // none: the inserts
};
constexpr std::array<Workload, 4> workloads{
    {{"insert_100k", nullptr}, {"point_read", &point_work}, {"range_scan", &range_work}, {"fts_query", &fts_work}}};

std::unique_ptr<Session> open_session(const Workload& workload, const Target& target, const CacheSize& cache,
                                      const FullText& text) {
  if (workload.read == nullptr) return std::make_unique<InsertSession>(target, cache, text);
  return std::make_unique<ReadSession>(target, cache, text, *workload.read);
}

// ---- the cost of one page ---------------------------------------------------

// The codec on one page 2 (page 1 alone keeps its salt in the clear), in CPU
// seconds per page.
class PageCost {
 public:
  explicit PageCost(const cipher::CipherParameters& parameters)
      : codec_(std::make_shared<const cipher::KeySchedule>(parameters, memory::Key(key), salt())),
        plain_(parameters.page_size, 0x5a),
        stored_(parameters.page_size) {
    std::fill(plain_.end() - parameters.reserve, plain_.end(), std::uint8_t{0});
    codec_.encrypt(2, plain_.data(), stored_.data());
  }

  struct Costs {
    double decrypt = 0;
    double encrypt = 0;
  };

  Costs measure(int pages) {
    Costs out;
    out.decrypt = timed([&] {
                    for (int n = 0; n < pages; ++n)
                      if (!codec_.decrypt(2, stored_.data(), plain_.data())) throw std::runtime_error("bad page");
                  }).cpu /
                  pages;
    out.encrypt = timed([&] {
                    for (int n = 0; n < pages; ++n) codec_.encrypt(2, plain_.data(), stored_.data());
                  }).cpu /
                  pages;
    return out;
  }

 private:
  static cipher::Salt salt() {
    cipher::Salt out{};
    out.fill(9);
    return out;
  }
  cipher::PageCodec codec_;
  std::vector<std::uint8_t> plain_;
  std::vector<std::uint8_t> stored_;
};

constexpr int cost_pages = 1000;

// ---- rounds -----------------------------------------------------------------

struct Options {
  int rounds = 16;
  int insert_rounds = 10;
  int slices = 20;
  double slice_seconds = 0.002;
  int slice_reads = 0;  // reads per slice; 0: as many as last slice_seconds
  std::vector<std::string> only;
};

// The order of n roads at turn `turn`: a balanced Latin square (Williams),
// so that over n turns every road takes every place once and, for even n,
// follows every other road once.
std::vector<std::size_t> road_order(std::size_t n, int turn) {
  std::vector<std::size_t> first;
  for (std::size_t low = 0, high = n; first.size() < n;) first.push_back(first.size() % 2 == 0 ? low++ : --high);
  std::vector<std::size_t> order;
  for (std::size_t place : first) order.push_back((place + static_cast<std::size_t>(turn)) % n);
  if (n % 2 == 1 && (static_cast<std::size_t>(turn) / n) % 2 == 1) std::reverse(order.begin(), order.end());
  return order;
}

struct CaseResult {
  std::string name;
  int operations = 1;  // per slice
  int slices = 1;      // per round
  // What the tables count as one operation: a read, or the 100,000 rows.
  double per_round() const { return operations == 0 ? 1 : static_cast<double>(operations) * slices; }
  std::vector<std::vector<Block>> blocks;  // [road][round], the sum of the round's slices
  std::vector<PageCost::Costs> costs;      // [round]
};

Block& operator+=(Block& sum, const Block& part) {
  sum.cpu += part.cpu;
  sum.real += part.real;
  sum.decrypted += part.decrypted;
  sum.encrypted += part.encrypted;
  return sum;
}

// Each road's timed slices run in a function of their own, so that callgrind
// counts every road's instructions apart; only the timed slices are
// instrumented (bench/cipher_db_instructions.py).
template <std::size_t Road>
[[gnu::noinline]] Block road_slice(Session& session, int slice) {
  return session.slice(slice);
}
constexpr std::array<Block (*)(Session&, int), peer_targets.size()> road_slices{
    road_slice<0>, road_slice<1>, road_slice<2>, road_slice<3>, road_slice<4>, road_slice<5>, road_slice<6>};
static_assert(main_targets.size() <= road_slices.size());

CaseResult run_case(const std::string& name, const Workload& workload, std::span<const Target> roads,
                    const CacheSize& cache, const FullText& text, PageCost& cost, const Options& options) {
  const bool reads = workload.read != nullptr;
  CaseResult result{name, reads ? 1 : 0, reads ? options.slices : transaction_count, std::vector<std::vector<Block>>(roads.size()),
                    {}};
  const int rounds = reads ? options.rounds : options.insert_rounds;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<Session>> sessions;
    for (const Target& road : roads) sessions.push_back(open_session(workload, road, cache, text));
    if (round == 0 && reads && options.slice_reads > 0) {
      result.operations = options.slice_reads;
    } else if (round == 0 && reads) {
      // Enough operations for a slice of the plain road to last slice_seconds.
      cipher::set_memory_security(false);
      sessions[0]->start(7);
      for (;;) {
        sessions[0]->set_operations(result.operations);
        if (sessions[0]->slice(0).cpu >= options.slice_seconds || result.operations >= (1 << 20)) break;
        result.operations *= 2;
      }
    }
    for (std::size_t road = 0; road < roads.size(); ++road) {
      cipher::set_memory_security(roads[road].wipes);
      sessions[road]->set_operations(result.operations);
      sessions[road]->warm(result.slices);
      sessions[road]->start(static_cast<std::uint32_t>(round + 1));
    }
    result.costs.push_back(cost.measure(cost_pages));
    std::vector<Block> sums(roads.size());
    CALLGRIND_START_INSTRUMENTATION;
    for (int slice = 0; slice < result.slices; ++slice)
      for (const std::size_t road : road_order(roads.size(), round * result.slices + slice)) {
        cipher::set_memory_security(roads[road].wipes);
        sums[road] += road_slices[road](*sessions[road], slice);
      }
    CALLGRIND_STOP_INSTRUMENTATION;
    for (std::size_t road = 0; road < roads.size(); ++road) result.blocks[road].push_back(sums[road]);
    cipher::set_memory_security(true);
  }
  if (reads)
    fmt::print(stderr, "{}: {} rounds of {} slices of {} reads\n", name, rounds, result.slices, result.operations);
  else
    fmt::print(stderr, "{}: {} rounds of {} transactions of {} rows\n", name, rounds, result.slices, rows_per_transaction);
  return result;
}

// ---- statistics -------------------------------------------------------------

// A median and the interval of order statistics that holds the true median
// with at least 95 % confidence (the widest, min to max, below 6 rounds).
struct Summary {
  double median = 0;
  double low = 0;
  double high = 0;
};

Summary summarise(std::vector<double> values) {
  Summary out;
  if (values.empty()) return out;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  out.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  // Largest k with P(Binomial(n, 1/2) < k) <= 2.5 %.
  std::size_t k = 1;
  double below = std::pow(0.5, static_cast<double>(n));  // P(X = 0)
  double term = below;
  for (std::size_t j = 1; j < n; ++j) {
    term = term * static_cast<double>(n - j + 1) / static_cast<double>(j);
    if (below + term > 0.025) break;
    below += term;
    k = j + 1;
  }
  out.low = values[k - 1];
  out.high = values[n - k];
  return out;
}

template <typename F>
Summary per_round(std::size_t rounds, F f) {
  std::vector<double> values;
  for (std::size_t r = 0; r < rounds; ++r) values.push_back(f(r));
  return summarise(std::move(values));
}

std::string ratio(const Summary& s) { return fmt::format("{:.3f}x [{:.3f}-{:.3f}]", s.median, s.low, s.high); }

// ---- the tables -------------------------------------------------------------

void print_main(const std::vector<CaseResult>& results) {
  fmt::print("\nEncrypted (SQLCipher 4 parameters) against plain SQLite {} and against the floor; CPU time,\n"
             "medians of the rounds, [95 % interval of the median ratio]\n",
             sqlite3_libversion());
  fmt::print("{:<24}{:>7}{:>7}{:>13}{:>13}{:>9}{:>9}{:>13}{:>26}{:>26}{:>11}{:>11}\n", "workload/cache", "rounds", "ops",
             "plain us", "encr. us", "dec/op", "enc/op", "floor us", "/plain", "/floor", "real/plain", "real/floor");
  for (const CaseResult& c : results) {
    const std::vector<Block>& plain = c.blocks[0];
    const std::vector<Block>& encrypted = c.blocks[1];
    const std::size_t rounds = plain.size();
    const double ops = c.per_round();
    const auto floor_of = [&](std::size_t r, double Block::*time) {
      return plain[r].*time + encrypted[r].decrypted * c.costs[r].decrypt + encrypted[r].encrypted * c.costs[r].encrypt;
    };
    const auto per_op = [&](const std::vector<Block>& blocks, double Block::*field) {
      return per_round(rounds, [&](std::size_t r) { return blocks[r].*field / ops; }).median;
    };
    const Summary to_plain = per_round(rounds, [&](std::size_t r) { return encrypted[r].cpu / plain[r].cpu; });
    const Summary to_floor = per_round(rounds, [&](std::size_t r) { return encrypted[r].cpu / floor_of(r, &Block::cpu); });
    const Summary real_plain = per_round(rounds, [&](std::size_t r) { return encrypted[r].real / plain[r].real; });
    const Summary real_floor =
        per_round(rounds, [&](std::size_t r) { return encrypted[r].real / floor_of(r, &Block::real); });
    const double floor = per_round(rounds, [&](std::size_t r) { return floor_of(r, &Block::cpu) / ops; }).median;
    fmt::print("{:<24}{:>7}{:>7}{:>13.2f}{:>13.2f}{:>9.1f}{:>9.1f}{:>13.2f}{:>26}{:>26}{:>10.3f}x{:>10.3f}x\n", c.name,
               rounds, ops, per_op(plain, &Block::cpu) * 1e6, per_op(encrypted, &Block::cpu) * 1e6,
               per_op(encrypted, &Block::decrypted), per_op(encrypted, &Block::encrypted), floor * 1e6,
               ratio(to_plain), ratio(to_floor), real_plain.median, real_floor.median);
  }
}

void print_peers(const std::vector<CaseResult>& results) {
  fmt::print("\nPeers, page cache {} KiB, FTS4: ours = our layer with SQLCipher 3 parameters on SQLite {}, wiping what "
             "SQLite frees (as the program) or not (as the peer);\npeer = libsqlcipher 3.4.1 on its own SQLite; plain = "
             "each SQLite unkeyed, with its default pages or with SQLCipher 3's (1k); CPU time per operation, medians "
             "of the rounds\n",
             program_cache_kibibytes(), sqlite3_libversion());
  fmt::print("{:<24}{:>7}{:>7}", "workload", "rounds", "ops");
  for (const Target& road : peer_targets) fmt::print("{:>28}", fmt::format("{} us", road.name));
  fmt::print("{:>9}{:>9}\n", "dec/op", "enc/op");
  for (const CaseResult& c : results) {
    const std::size_t rounds = c.blocks[peer].size();
    const auto per_op = [&](std::size_t road, double Block::*field) {
      return per_round(rounds, [&](std::size_t r) { return c.blocks[road][r].*field / c.per_round(); }).median;
    };
    fmt::print("{:<24}{:>7}{:>7}", c.name, rounds, c.per_round());
    for (std::size_t road = 0; road < peer_targets.size(); ++road) fmt::print("{:>28.2f}", per_op(road, &Block::cpu) * 1e6);
    fmt::print("{:>9.1f}{:>9.1f}\n", per_op(ours_wiping, &Block::decrypted), per_op(ours_wiping, &Block::encrypted));
  }
  fmt::print("\nOurs and the peer each against its plain SQLite with the same pages (1k) and with its default pages; "
             "overhead = (ours / plain 3.40) / (peer / plain 3.15);\nmedians of the per-round ratios [95 % interval]\n");
  fmt::print("{:<34}{:>26}{:>26}{:>26}{:>26}{:>26}{:>26}{:>11}\n", "workload", "ours/plain-1k", "peer/plain-1k",
             "overhead, 1k", "ours/plain", "peer/plain", "overhead", "ours/peer");
  for (const CaseResult& c : results) {
    const std::size_t rounds = c.blocks[peer].size();
    const auto cpu = [&](std::size_t road, std::size_t r) { return c.blocks[road][r].cpu; };
    for (const auto& [ours, label] : {std::pair{ours_wiping, "wiping"}, std::pair{ours_unwiped, "unwiped"}}) {
      const auto overhead = [&](std::size_t plain_ours, std::size_t plain_peer) {
        return per_round(rounds, [&](std::size_t r) {
          return (cpu(ours, r) / cpu(plain_ours, r)) / (cpu(peer, r) / cpu(plain_peer, r));
        });
      };
      const auto against = [&](std::size_t road, std::size_t plain) {
        return per_round(rounds, [&](std::size_t r) { return cpu(road, r) / cpu(plain, r); });
      };
      fmt::print("{:<34}{:>26}{:>26}{:>26}{:>26}{:>26}{:>26}{:>10.3f}x\n", fmt::format("{} ({})", c.name, label),
                 ratio(against(ours, plain_new_small)), ratio(against(peer, plain_old_small)),
                 ratio(overhead(plain_new_small, plain_old_small)), ratio(against(ours, plain_new)),
                 ratio(against(peer, plain_old)), ratio(overhead(plain_new, plain_old)), against(ours, peer).median);
    }
  }
}

void print_costs(const char* name, const std::vector<CaseResult>& results) {
  std::vector<double> decrypt;
  std::vector<double> encrypt;
  for (const CaseResult& c : results)
    for (const PageCost::Costs& cost : c.costs) {
      decrypt.push_back(cost.decrypt);
      encrypt.push_back(cost.encrypt);
    }
  if (decrypt.empty()) return;
  fmt::print("Per page, {}: decrypt {:.2f} us, encrypt {:.2f} us (medians of {} rounds)\n", name,
             summarise(decrypt).median * 1e6, summarise(encrypt).median * 1e6, decrypt.size());
}

// ---- command line -----------------------------------------------------------

Options parse_options(int argc, char** argv) {
  Options options;
  const auto number = [](std::string_view text, std::string_view flag) {
    const int value = std::atoi(std::string(text.substr(flag.size())).c_str());
    if (value <= 0) throw std::runtime_error(fmt::format("{} takes a positive number", flag));
    return value;
  };
  for (int n = 1; n < argc; ++n) {
    const std::string_view arg = argv[n];
    if (arg.starts_with("--rounds=")) {
      options.rounds = number(arg, "--rounds=");
    } else if (arg.starts_with("--insert-rounds=")) {
      options.insert_rounds = number(arg, "--insert-rounds=");
    } else if (arg.starts_with("--slices=")) {
      options.slices = number(arg, "--slices=");
    } else if (arg.starts_with("--slice-ms=")) {
      options.slice_seconds = number(arg, "--slice-ms=") / 1000.0;
    } else if (arg.starts_with("--slice-reads=")) {
      options.slice_reads = number(arg, "--slice-reads=");
    } else if (arg.starts_with("--only=")) {
      std::string_view words = arg.substr(7);
      while (!words.empty()) {
        const std::size_t comma = words.find(',');
        options.only.emplace_back(words.substr(0, comma));
        words = comma == std::string_view::npos ? std::string_view{} : words.substr(comma + 1);
      }
    } else {
      throw std::runtime_error(fmt::format("unknown option {}", arg));
    }
  }
  return options;
}

bool selected(const Options& options, const std::string& name) {
  return options.only.empty() || std::any_of(options.only.begin(), options.only.end(),
                                             [&](const std::string& word) { return name.find(word) != name.npos; });
}

int run(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  cipher::install();
  cipher::register_vfs(cipher3_vfs, cipher::CipherParameters::sqlcipher3(), false);
  rows();

  PageCost cost4(cipher::CipherParameters::sqlcipher4());
  PageCost cost3(cipher::CipherParameters::sqlcipher3());
  std::vector<CaseResult> main_results;
  for (const Workload& workload : workloads)
    for (const CacheSize& cache : cache_sizes) {
      const std::string name = fmt::format("{}/{}", workload.name, cache.name);
      if (selected(options, name))
        main_results.push_back(run_case(name, workload, main_targets, cache, fts5, cost4, options));
    }

  std::vector<CaseResult> peer_results;
  if (sqlcipher_api() != nullptr) {
    for (const Workload& workload : workloads) {
      const std::string name = fmt::format("peer/{}", workload.name);
      if (selected(options, name))
        peer_results.push_back(run_case(name, workload, peer_targets, peer_cache, fts4, cost3, options));
    }
  } else {
    fmt::print("libsqlcipher.so.0 is not installed: no peer comparison\n");
  }

  fmt::print("\nprogram's page cache for keyed connections: {} KiB\n", program_cache_kibibytes());
  print_costs("SQLCipher 4 (4096 B, HMAC-SHA512)", main_results);
  print_costs("SQLCipher 3 (1024 B, HMAC-SHA1)", peer_results);
  if (!main_results.empty()) print_main(main_results);
  if (!peer_results.empty()) print_peers(peer_results);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    fmt::print(stderr, "bench_cipher_db: {}\n", error.what());
    return 1;
  }
}
