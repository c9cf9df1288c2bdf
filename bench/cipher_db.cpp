// The cost of the SQLCipher-format layer against the floor its format sets.
//
// Per 4 KiB page the format costs one HMAC and one AES-256-CBC pass; that
// cost is measured first, in this run, through the layer's own page codec.
// Each workload then runs on a plain database (SQLite's unix VFS, nothing
// wiped) and on an encrypted one opened as the program opens it, while the
// codec counts the pages it decrypts and encrypts. The floor of a workload is
//   plain time + pages decrypted × decrypt cost + pages encrypted × encrypt cost
// and the closing table prints the encrypted time against plain and against
// that floor, at each page-cache size: SQLite's default (2,000 KiB) and 8, 32
// and 64 MiB. The read database is about 40 MiB; readers fill their cache
// with one pass over the tables before the timing starts.
//
// Workloads: 100,000 rows inserted in transactions of 1,000 (each row also
// indexed in a full-text table), point reads by key, a range scan of 1,000
// rows, a full-text query.
//
// The peer comparison runs the same workloads with FTS4 (SQLite 3.15 has no
// FTS5) on four targets, each encrypted one against the plain SQLite it runs
// on: our layer with SQLCipher 3's parameters on the system SQLite, plain
// system SQLite, and Debian's libsqlcipher 3.4.1 (loaded with its own symbols)
// keyed and unkeyed. All four use the program's page-cache size.
//
// Figures are medians of the repetitions (3 unless --benchmark_repetitions
// says otherwise, interleaved at random); the ratios are of CPU time, with
// real time beside them. The databases live in a directory of TMPDIR removed
// at exit.
#include "local_storage/cipher/keyed.hpp"
#include "local_storage/cipher/memory.hpp"
#include "local_storage/cipher/page_codec.hpp"
#include "local_storage/cipher/vfs.hpp"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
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

struct Target {
  const char* name;
  Opening opening;
  bool encrypted;
  const char* plain;  // the target this one is compared with
};

constexpr std::array<Target, 2> main_targets{{{"plain", Opening::plain_unix, false, "plain"},
                                              {"encrypted", Opening::program_keyed, true, "plain"}}};
constexpr std::array<Target, 4> peer_targets{
    {{"plain-3.40", Opening::plain_unix, false, "plain-3.40"},
     {"ours-sqlcipher3", Opening::cipher3_keyed, true, "plain-3.40"},
     {"plain-3.15", Opening::sqlcipher_plain, false, "plain-3.15"},
     {"sqlcipher-3.4.1", Opening::sqlcipher_keyed, true, "plain-3.15"}}};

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

class WorkDirectory {
 public:
  WorkDirectory() {
    std::string pattern = (fs::temp_directory_path() / "corvantile-bench-cipher-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    path_ = pattern;
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  ~WorkDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Removed by its destructor at exit; an interrupted run leaves it behind.
const fs::path& work_directory() {
  static const WorkDirectory directory;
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

Db open_target(const Target& target, const fs::path& path, const CacheSize& cache) {
  cipher::set_memory_security(target.opening == Opening::program_keyed || target.opening == Opening::cipher3_keyed);
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const auto open_with = [&](const Api& api, const char* vfs) {
    sqlite3* handle = nullptr;
    const int rc = api.open_v2(path.c_str(), &handle, flags, vfs);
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
      db->exec("PRAGMA temp_store=MEMORY");
      break;
    case Opening::sqlcipher_plain: db.emplace(open_with(*sqlcipher_api(), nullptr)); break;
    case Opening::sqlcipher_keyed:
      db.emplace(open_with(*sqlcipher_api(), nullptr));
      db->exec(key_pragma);
      break;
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

void insert_all(const Db& db) {
  const Rows& data = rows();
  Statement item(db, "INSERT INTO items VALUES (?1, ?2, ?3, ?4)");
  Statement text(db, "INSERT INTO items_fts(rowid, body) VALUES (?1, ?2)");
  for (int n = 0; n < row_count; ++n) {
    if (n % rows_per_transaction == 0) db.exec("BEGIN");
    item.bind(1, std::int64_t{n + 1}).bind(2, data.codes[n]).bind(3, n * 0.25).bind(4, data.bodies[n]);
    item.step();
    item.reset();
    text.bind(1, std::int64_t{n + 1}).bind(2, data.bodies[n]);
    text.step();
    text.reset();
    if (n % rows_per_transaction == rows_per_transaction - 1) db.exec("COMMIT");
  }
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

std::uint64_t pages_decrypted() { return cipher::page_operations().decrypted; }
std::uint64_t pages_encrypted() { return cipher::page_operations().encrypted; }

// Pages the codec handled inside the timed part, shown per iteration.
void count_pages(benchmark::State& state, std::uint64_t decrypted, std::uint64_t encrypted) {
  state.counters["decrypted"] = benchmark::Counter(static_cast<double>(decrypted), benchmark::Counter::kAvgIterations);
  state.counters["encrypted"] = benchmark::Counter(static_cast<double>(encrypted), benchmark::Counter::kAvgIterations);
}

struct Case {
  const Target* target;
  CacheSize cache;
  const FullText* text;
};

void insert_rows(benchmark::State& state, const Case& c) {
  const fs::path path = work_directory() / fmt::format("insert-{}.sqlite", c.target->name);
  rows();
  std::uint64_t decrypted = 0;
  std::uint64_t encrypted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    remove_database(path);
    std::optional<Db> db(open_target(*c.target, path, c.cache));
    create_schema(*db, *c.text);
    const std::uint64_t decrypted_before = pages_decrypted();
    const std::uint64_t encrypted_before = pages_encrypted();
    state.ResumeTiming();
    insert_all(*db);
    db.reset();
    state.PauseTiming();
    decrypted += pages_decrypted() - decrypted_before;
    encrypted += pages_encrypted() - encrypted_before;
    state.ResumeTiming();
  }
  remove_database(path);
  count_pages(state, decrypted, encrypted);
}

// A reader of the target's read database whose page cache has seen one pass
// over every table and index.
Db open_reader(const Case& c) {
  Db db = open_target(*c.target, read_database(*c.target, *c.text), c.cache);
  std::vector<const char*> warm = {"SELECT sum(length(body)) FROM items",
                                   "SELECT sum(length(code)) FROM items INDEXED BY items_code"};
  warm.insert(warm.end(), c.text->warm.begin(), c.text->warm.end());
  for (const char* query : warm) {
    Statement statement(db, query);
    statement.step();
  }
  return db;
}

// Runs `one` per iteration on a warmed reader, counting the codec's pages.
template <typename One>
void read_loop(benchmark::State& state, const Case& c, const char* sql, One one) {
  const Db db = open_reader(c);
  Statement statement(db, sql);
  const std::uint64_t decrypted_before = pages_decrypted();
  const std::uint64_t encrypted_before = pages_encrypted();
  for (auto _ : state) one(statement);
  count_pages(state, pages_decrypted() - decrypted_before, pages_encrypted() - encrypted_before);
}

void point_reads(benchmark::State& state, const Case& c) {
  std::mt19937 random(1);
  std::uniform_int_distribution<std::int64_t> id(1, row_count);
  read_loop(state, c, "SELECT code, body FROM items WHERE id = ?1", [&](Statement& read) {
    read.bind(1, id(random));
    if (!read.step()) throw std::runtime_error("missing row");
    benchmark::DoNotOptimize(read.column_text(1));
    read.reset();
  });
}

void range_scan(benchmark::State& state, const Case& c) {
  std::mt19937 random(2);
  std::uniform_int_distribution<std::int64_t> start(1, row_count - range_length);
  read_loop(state, c, "SELECT sum(amount), sum(length(body)) FROM items WHERE id BETWEEN ?1 AND ?1 + ?2 - 1",
            [&](Statement& scan) {
              scan.bind(1, start(random)).bind(2, std::int64_t{range_length});
              scan.step();
              benchmark::DoNotOptimize(scan.column_double(0));
              scan.reset();
            });
}

void fts_query(benchmark::State& state, const Case& c) {
  static const std::array<std::string, 4> terms = {"railsig", "voile NEAR guilca", "\"naai tro\"", "congra*"};
  std::size_t next = 0;
  read_loop(state, c, "SELECT count(*) FROM items_fts WHERE items_fts MATCH ?1", [&](Statement& query) {
    query.bind(1, terms[next++ % terms.size()]);
    query.step();
    benchmark::DoNotOptimize(query.column_int(0));
    query.reset();
  });
}

// ---- the cost of one page ---------------------------------------------------

struct PageCost {
  const char* name;
  cipher::CipherParameters parameters;
};
const std::array<PageCost, 2> page_costs{{{"sqlcipher4", cipher::CipherParameters::sqlcipher4()},
                                          {"sqlcipher3", cipher::CipherParameters::sqlcipher3()}}};

cipher::PageCodec codec_for(const cipher::CipherParameters& parameters) {
  cipher::Salt salt{};
  salt.fill(9);
  return cipher::PageCodec(std::make_shared<const cipher::KeySchedule>(parameters, cipher::Key(key), salt));
}

// Page 2: page 1 alone keeps its salt in the clear.
void page_encrypt(benchmark::State& state, const cipher::CipherParameters& parameters) {
  cipher::PageCodec codec = codec_for(parameters);
  std::vector<std::uint8_t> plain(parameters.page_size, 0x5a), stored(parameters.page_size);
  std::fill(plain.end() - parameters.reserve, plain.end(), std::uint8_t{0});
  for (auto _ : state) {
    codec.encrypt(2, plain.data(), stored.data());
    benchmark::DoNotOptimize(stored.data());
  }
}

void page_decrypt(benchmark::State& state, const cipher::CipherParameters& parameters) {
  cipher::PageCodec codec = codec_for(parameters);
  std::vector<std::uint8_t> plain(parameters.page_size, 0x5a), stored(parameters.page_size);
  std::fill(plain.end() - parameters.reserve, plain.end(), std::uint8_t{0});
  codec.encrypt(2, plain.data(), stored.data());
  for (auto _ : state) {
    if (!codec.decrypt(2, stored.data(), plain.data())) throw std::runtime_error("page does not decrypt");
    benchmark::DoNotOptimize(plain.data());
  }
}

// ---- the closing tables -----------------------------------------------------

// Keeps every repetition's time and page counts per iteration; the console
// shows the medians only.
class FloorReporter : public benchmark::ConsoleReporter {
 public:
  FloorReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") shown.push_back(run);
        continue;
      }
      if (run.error_occurred || run.iterations == 0) continue;
      if (run.repetitions <= 1) shown.push_back(run);
      const auto iterations = static_cast<double>(run.iterations);
      Sample& sample = samples_[run.run_name.function_name];
      sample.real.push_back(run.real_accumulated_time / iterations);
      sample.cpu.push_back(run.cpu_accumulated_time / iterations);
      const auto counter = [&](const char* name) {
        const auto found = run.counters.find(name);
        return found == run.counters.end() ? 0.0 : found->second.value;
      };
      sample.decrypted.push_back(counter("decrypted"));
      sample.encrypted.push_back(counter("encrypted"));
    }
    ConsoleReporter::ReportRuns(shown);
  }

  void print_tables() const {
    const double decrypt4 = seconds("page/decrypt/sqlcipher4");
    const double encrypt4 = seconds("page/encrypt/sqlcipher4");
    const double decrypt3 = seconds("page/decrypt/sqlcipher3");
    const double encrypt3 = seconds("page/encrypt/sqlcipher3");
    fmt::print("\nPer page: SQLCipher 4 (4096 B, HMAC-SHA512) decrypt {:.2f} us, encrypt {:.2f} us; "
               "SQLCipher 3 (1024 B, HMAC-SHA1) decrypt {:.2f} us, encrypt {:.2f} us\n",
               decrypt4 * 1e6, encrypt4 * 1e6, decrypt3 * 1e6, encrypt3 * 1e6);
    fmt::print("program's page cache for keyed connections: {} KiB\n", program_cache_kibibytes());

    fmt::print("\nEncrypted (SQLCipher 4 parameters) against plain SQLite {} and against the floor\n",
               sqlite3_libversion());
    header();
    for (const char* workload : {"insert_100k", "point_read", "range_scan", "fts_query"})
      for (const CacheSize& cache : cache_sizes)
        row(fmt::format("{}/{}", workload, cache.name), "encrypted", "plain", decrypt4, encrypt4);

    fmt::print("\nPeers, page cache {} KiB: each encrypted target against its own plain SQLite\n",
               program_cache_kibibytes());
    header();
    for (const char* workload : {"insert_100k", "point_read", "range_scan", "fts_query"}) {
      const std::string name = fmt::format("peer/{}", workload);
      row(name, "ours-sqlcipher3", "plain-3.40", decrypt3, encrypt3);
      row(name, "sqlcipher-3.4.1", "plain-3.15", 0, 0);
      const double ours = seconds(name + "/ours-sqlcipher3");
      const double peer = seconds(name + "/sqlcipher-3.4.1");
      const double ours_ratio = ours / seconds(name + "/plain-3.40");
      const double peer_ratio = peer / seconds(name + "/plain-3.15");
      if (ours > 0 && peer > 0)
        fmt::print("{:<34} ours/peer time {:.3f}x, ours/peer overhead ratio {:.3f}x\n", "", ours / peer,
                   ours_ratio / peer_ratio);
    }
  }

 private:
  struct Sample {
    std::vector<double> real;
    std::vector<double> cpu;
    std::vector<double> decrypted;
    std::vector<double> encrypted;
  };

  static double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }

  // CPU time: on a machine shared with other work it follows the work
  // done, where real time also counts the waits for a processor.
  double seconds(const std::string& name, std::vector<double> Sample::*measure = &Sample::cpu) const {
    const auto found = samples_.find(name);
    return found == samples_.end() ? 0 : median(found->second.*measure);
  }

  static void header() {
    fmt::print("{:<34}{:>12}{:>12}{:>9}{:>9}{:>12}{:>9}{:>9}{:>12}{:>12}\n", "workload/target", "plain us",
               "target us", "dec/op", "enc/op", "floor us", "/plain", "/floor", "real/plain", "real/floor");
  }

  void row(const std::string& workload, const char* target, const char* plain, double decrypt_cost,
           double encrypt_cost) const {
    const auto found = samples_.find(fmt::format("{}/{}", workload, target));
    const double plain_time = seconds(fmt::format("{}/{}", workload, plain));
    if (found == samples_.end() || plain_time == 0) return;
    const double time = median(found->second.cpu);
    const double real = median(found->second.real);
    const double plain_real = seconds(fmt::format("{}/{}", workload, plain), &Sample::real);
    const double decrypted = median(found->second.decrypted);
    const double encrypted = median(found->second.encrypted);
    const double floor = plain_time + decrypted * decrypt_cost + encrypted * encrypt_cost;
    const std::string label = fmt::format("{}/{}", workload, target);
    if (decrypt_cost == 0) {
      fmt::print("{:<34}{:>12.2f}{:>12.2f}{:>9}{:>9}{:>12}{:>8.3f}x{:>9}{:>11.3f}x{:>12}\n", label, plain_time * 1e6,
                 time * 1e6, "-", "-", "-", time / plain_time, "-", real / plain_real, "-");
      return;
    }
    const double real_floor = plain_real + decrypted * decrypt_cost + encrypted * encrypt_cost;
    fmt::print("{:<34}{:>12.2f}{:>12.2f}{:>9.1f}{:>9.1f}{:>12.2f}{:>8.3f}x{:>8.3f}x{:>11.3f}x{:>11.3f}x\n", label,
               plain_time * 1e6, time * 1e6, decrypted, encrypted, floor * 1e6, time / plain_time, time / floor,
               real / plain_real, real / real_floor);
  }

  std::map<std::string, Sample> samples_;
};

using Workload = void (*)(benchmark::State&, const Case&);
constexpr std::array<std::pair<const char*, Workload>, 4> workloads{{{"insert_100k", insert_rows},
                                                                     {"point_read", point_reads},
                                                                     {"range_scan", range_scan},
                                                                     {"fts_query", fts_query}}};

void register_case(const std::string& name, Workload workload, const Case& c) {
  auto* benchmark = benchmark::RegisterBenchmark(name.c_str(), workload, c);
  if (workload == insert_rows) {
    benchmark->Unit(benchmark::kMillisecond)->Iterations(1);
  } else {
    benchmark->Unit(benchmark::kMicrosecond)->MinTime(0.3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  cipher::install();
  cipher::register_vfs(cipher3_vfs, cipher::CipherParameters::sqlcipher3(), false);

  for (const PageCost& cost : page_costs) {
    benchmark::RegisterBenchmark(fmt::format("page/decrypt/{}", cost.name).c_str(), page_decrypt, cost.parameters)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(fmt::format("page/encrypt/{}", cost.name).c_str(), page_encrypt, cost.parameters)
        ->Unit(benchmark::kMicrosecond);
  }
  for (const auto& [name, workload] : workloads)
    for (const CacheSize& cache : cache_sizes)
      for (const Target& target : main_targets)
        register_case(fmt::format("{}/{}/{}", name, cache.name, target.name), workload, Case{&target, cache, &fts5});

  if (sqlcipher_api() != nullptr) {
    for (const auto& [name, workload] : workloads)
      for (const Target& target : peer_targets)
        register_case(fmt::format("peer/{}/{}", name, target.name), workload, Case{&target, peer_cache, &fts4});
  } else {
    fmt::print("libsqlcipher.so.0 is not installed: no peer comparison\n");
  }

  // Three repetitions, interleaved at random so that a burst of other work
  // on the machine falls on plain and encrypted runs alike, unless the
  // command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=3";
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  const auto given = [&](std::string_view flag) {
    return std::any_of(args.begin(), args.end(), [flag](const char* a) { return std::string_view(a).starts_with(flag); });
  };
  if (!given("--benchmark_repetitions")) args.push_back(repetitions.data());
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleaving.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  FloorReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_tables();
  benchmark::Shutdown();
  return 0;
}
