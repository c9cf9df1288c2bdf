// Opening an up-to-date database of about 200 MB with database::open (the
// clean-ups of every opening and the foreign-key check of the whole file),
// and the same followed by the integrity check a keyed open adds, against a
// bare sqlite3_open and "SELECT 1" on the same file, in one run each.
#include "startup/database.hpp"
#include "tests/database/history_functions.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// This is 209,715,200 bytes, a floor rather than an exact size: fill checks it between projects
// and overshoots by up to one project.
constexpr std::int64_t target_bytes = 200LL * 1024 * 1024;

// The constructor's connection closes when it returns, so each benchmark opens a complete file
// that this struct does not hold open. The folder goes with the instance.
struct Fixture {
  fs::path folder;
  std::string path;

  Fixture() {
    database_testing::install_history_functions();
    std::random_device random;
    // The random number keeps two runs on one machine out of each other's folder.
    folder = fs::temp_directory_path() / fmt::format("corvantile-bench-{}", random());
    fs::create_directories(folder);
    path = (folder / "corvantile.sqlite").string();
    // The file is created by the same function that is timed later, so the timed openings find a
    // schema already up to date.
    auto db = startup::open_database(path);
    fill(db);
  }
  ~Fixture() {
    // The overload taking an error code does not throw for a file it cannot remove; an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // Projects with their installations, ITE sheets with versions, audit
  // events and geo sources, in the proportions of a busy workstation.
  static void fill(sqlite::Connection& db) {
    // One transaction holds all the rows; otherwise each insert would be a commit of its own and
    // filling would take far longer.
    db.execute_batch("BEGIN");
    db.execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
               "VALUES ('u','A','B','ab','x','admin','2024-01-01T00:00:00+00:00')");
    db.execute("INSERT INTO companies (id,name,name_key,created_at,updated_at) VALUES ('c','C','c','t','t')");
    // This text is 923 bytes and is stored twice per row, in the sheet and in its version. With
    // the 1 MiB source, a project adds at least 1.2 MB, so the loop ends within about 171
    // projects.
    const std::string inputs = "{\"zone\":\"Z\",\"notes\":\"" + std::string(900, 'n') + "\"}";
    const std::string bytes(1 << 20, '\x5a');
    auto project = db.prepare("INSERT INTO projects VALUES (?1,'P','1','c','active','{}',1,'u','t','t')");
    auto installation = db.prepare("INSERT INTO installations VALUES (?1,?2,NULL,'{}',1,'t','t')");
    auto sheet = db.prepare("INSERT INTO ite_sheets VALUES (?1,'T',?2,'{}',1,'u','u','t','t',?3,?4,NULL,NULL,NULL)");
    auto version = db.prepare("INSERT INTO ite_versions VALUES (?1,?2,1,?3,'{}','u','t')");
    auto audit = db.prepare("INSERT INTO audit_events VALUES (?1,'u','ite_draft_saved','ite_sheet',?2,NULL,NULL,'t')");
    auto source = db.prepare("INSERT INTO geo_sources VALUES (?1,?2,'plan.pdf',?1,'pdf',?3)");
    // The counter runs on across projects and never restarts, which keeps ids unique: project p-0
    // owns in-0 to in-99, then p-100 owns in-100 to in-199.
    std::int64_t row = 0;
    // The page count includes pages added by the open transaction, so the growth is visible before
    // the commit.
    while (db.query_int("SELECT page_count*page_size FROM pragma_page_count, pragma_page_size") < target_bytes) {
      const std::string project_id = fmt::format("p-{}", row);
      project.bind_all(project_id).run();
      // SQLite refuses new bindings on a statement that has been stepped and not reset, hence a
      // reset after each run.
      project.reset();
      for (int i = 0; i < 100; ++i, ++row) {
        const std::string id = fmt::format("{}", row);
        installation.bind_all("in-" + id, project_id).run();
        installation.reset();
        sheet.bind_all("s-" + id, inputs, project_id, "in-" + id).run();
        sheet.reset();
        version.bind_all("v-" + id, "s-" + id, inputs).run();
        version.reset();
        audit.bind_all("a-" + id, "s-" + id).run();
        audit.reset();
      }
      source.bind(1, "g-" + project_id).bind(2, project_id).bind(3, std::string_view(bytes)).run();
      source.reset();
    }
    db.execute_batch("COMMIT");
  }
};

// The file is built at the first call, which main makes before the benchmarks start, so filling is
// never timed.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Holds the latest time under each label, for the ratios main prints after the run.
std::map<std::string, double> seconds_of;

// The clock is read on entry, so whatever the caller does afterwards, such as destroying its
// connection, is not counted. SetIterationTime is what a benchmark under manual timing must call
// in each iteration.
void record(benchmark::State& state, const char* name, std::chrono::steady_clock::time_point started) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  seconds_of[name] = seconds;
  state.SetIterationTime(seconds);
}

void BM_DatabaseOpen(benchmark::State& state) {
  const std::string& path = fixture().path;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto db = startup::open_database(path);
    record(state, "database::open", started);
  }
}

void BM_DatabaseOpenWithIntegrityCheck(benchmark::State& state) {
  const std::string& path = fixture().path;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto db = startup::open_database(path);
    const auto result = db.query_optional_text("PRAGMA integrity_check");
    record(state, "database::open + integrity_check", started);
    if (result != "ok") state.SkipWithError("integrity check failed");
  }
}

void BM_BareOpenSelectOne(benchmark::State& state) {
  const std::string& path = fixture().path;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "SELECT 1", nullptr, nullptr, nullptr);
    // The connection is closed before the time is recorded, so closing is part of this figure.
    sqlite3_close(db);
    record(state, "sqlite3_open + SELECT 1", started);
  }
}

BENCHMARK(BM_BareOpenSelectOne)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatabaseOpen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatabaseOpenWithIntegrityCheck)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Asking for the size builds the fixture.
  fmt::print("database file: {:.0f} MB\n", static_cast<double>(fs::file_size(fixture().path)) / (1024 * 1024));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The label has to match the one given to record exactly, since indexing a map with an unknown
  // key inserts a zero.
  const double baseline = seconds_of["sqlite3_open + SELECT 1"];
  for (const auto& [name, seconds] : seconds_of)
    fmt::print("{:<34} {:10.3f} ms   {:10.0f} x the bare open\n", name, seconds * 1000, seconds / baseline);
}
