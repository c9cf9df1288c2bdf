// list_ite_sheets on a project of 1,000 zones (the list's cap) among 5,000
// zones of five other projects, and ite_versions of a zone with 200
// versions, both called through the registry as the page calls them, each
// against a bare SELECT of the same rows on the same connection (every
// column stepped and read). The zones hold the worked example's inputs and
// calculation. Goal: at most 1.5x. Medians of 7 repetitions, interleaved.
#include "median_reporter.hpp"
#include "signed_in_registry.hpp"

#include "ite/calculation.hpp"
#include "ite/sheet_records.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Sheets added per project. It equals the LIMIT written out in select_summaries, so the two have
// to change together for both sides to cover the same rows.
constexpr int zones = 1000;
// Gives 5 x 1,000 = 5,000 rows that the project filter has to leave out.
constexpr int other_projects = 5;
constexpr int versions = 200;

// Apart from projectId, every sheet and version holds the same inputs, so the rows barely differ
// in size.
ite::Inputs worked_zone(const std::string& project) {
  return {{"line", "Ligne 830000"}, {"post", "Poste 12"}, {"zone", "Z12"}, {"electrification", "1,5KV"},
          {"mounting", "Ligne"}, {"technology", "Birail"}, {"termination", "CIT 1400CT1"},
          {"betType", "N.S1-BET-24-CC-4F"}, {"frequency", "F2"}, {"kmStart", "12,000"}, {"kmEnd", "12,800"},
          {"resistanceEmission", "4"}, {"resistanceReception", "5"}, {"shunt", "0,15 Ω"},
          {"measured_uvePlus", "70"}, {"projectId", project}};
}

// Builds 6,001 sheets (six projects of 1,000 and the one that carries the versions) and 200
// versions, then checks the listing before anything is timed.
struct Fixture {
  SignedInRegistry door;
  // A fixed id, so that the constructor can search the listing for it and the version benchmarks
  // can bind it.
  std::string sheet = "00000000-0000-4000-8000-000000000000";

  Fixture() {
    door.state->with_store("", [&](shell::Store& store) {
      auto& db = store.connection;
      // One transaction around all the inserts: outside it, SQLite would commit each of the
      // thousands of statements separately.
      sqlite::Transaction transaction(db);
      const std::string result = ite::sheets::encode(ite::calculate(worked_zone(door.project)));
      // OR IGNORE lets the same lambda serve door.project, whose row may already exist and is then
      // kept as it is, and the newly generated ids.
      const auto add_project = [&](const std::string& id) {
        db.execute(
            "INSERT OR IGNORE INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
            "VALUES(?1,'Chantier','P','active','{}','u','t','t')",
            id);
        // Encoded once per project, since projectId is the only input that changes.
        const std::string inputs = ite::sheets::encode(worked_zone(id));
        // updated_at advances one second per sheet: z = 75 gives 00:01:15 and z = 999 gives
        // 00:16:39. No two sheets added here for one project share a time, so their order by
        // updated_at has no ties.
        for (int z = 0; z < zones; ++z)
          db.execute(
              "INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
              "project_id) VALUES(?1,'Z12 · Ligne 830000',?2,?3,'u','u','t',?4,?5)",
              common::Uuid::v4().to_string(), inputs, result, fmt::format("2026-01-01T00:{:02}:{:02}Z", z / 60 % 60, z % 60),
              id);
      };
      add_project(door.project);
      for (int p = 0; p < other_projects; ++p) add_project(common::Uuid::v4().to_string());
      // The year 2000 sorts below every 2026 text, so under updated_at DESC this sheet comes last
      // in its project and falls just past a limit of 1,000.
      db.execute(
          "INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
          "project_id) VALUES(?1,'Z12',?2,?3,'u','u','t','2000-01-01T00:00:00Z',?4)",
          sheet, ite::sheets::encode(worked_zone(door.project)), result, door.project);
      for (int v = 1; v <= versions; ++v)
        db.execute("INSERT INTO ite_versions VALUES(?1,?2,?3,?4,?5,'u','t')", common::Uuid::v4().to_string(), sheet, v,
                   ite::sheets::encode(worked_zone(door.project)), result);
      // Committed before the listing below is requested through the registry, which has to find
      // the finished rows.
      transaction.commit();
    });
    // The zone of the versions is the project's oldest, its 1,001st: the list still stops at 1,000.
    const shell::Answer listed = door.send("list_ite_sheets", shell::JsonText{"{\"projectId\":\"" + door.project + "\"}"});
    // Finding the id means that the order or the cap differs from what select_summaries reads, so
    // the comparison would be between different rows; the run stops with status 1 instead of
    // printing figures.
    if (listed.json.find(sheet) != std::string::npos) {
      std::fprintf(stderr, "the listing is not the fixture's\n");
      std::exit(1);
    }
  }
};

// Allocated with new and never deleted, so no destructor runs for it at exit. The benchmarks call
// this before their loops, which keeps the cost of building it out of the measured time.
Fixture& fixture() {
  static Fixture& made = *new Fixture();
  return made;
}

// Steps `sql` over every row, reading every column as the command does.
std::size_t bare_select(Fixture& f, const char* sql, const std::string& key) {
  // The statement is prepared anew on each call, so preparation is part of the baseline's time.
  // The summed sizes are returned to give the caller a result that depends on every column read.
  return f.door.state->with_store("", [&](shell::Store& store) {
    sqlite::Statement rows = store.connection.prepare(sql);
    rows.bind(1, key);
    std::size_t bytes = 0;
    while (rows.step())
      for (int c = 0; c < rows.column_count(); ++c) bytes += rows.column_text(c).size();
    return bytes;
  });
}

// IS compares like = for a project id but would also match NULL with NULL. The id breaks ties
// between equal updated_at values, which keeps the selection under the LIMIT definite.
void select_summaries(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(bare_select(
        f,
        "SELECT completed_at,id,title,revision,updated_at FROM ite_sheets WHERE project_id IS ?1 AND deleted_at IS "
        "NULL ORDER BY updated_at DESC,id ASC LIMIT 1000",
        f.door.project));
}

// The arguments are assembled before the loop, so only wrapping them in JsonText and the call
// itself are timed.
void list_ite_sheets(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string arguments = "{\"projectId\":\"" + f.door.project + "\"}";
  for (auto _ : state) benchmark::DoNotOptimize(f.door.send("list_ite_sheets", shell::JsonText{arguments}).json.size());
}

// The inner join keeps a version only if its created_by, 'u' in the fixture, is the id of a row in
// users.
void select_versions(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(bare_select(
        f,
        "SELECT v.version,v.input_json,v.result_json,v.created_at,u.username FROM ite_versions v JOIN users u ON "
        "u.id=v.created_by WHERE v.sheet_id=?1 ORDER BY v.version DESC",
        f.sheet));
}

// The same rows with both texts of each decoded, as the command must (a
// second reference: where the time of ite_versions goes).
void decode_versions(benchmark::State& state) {
  // Uses the same SQL as select_versions, and the two have to stay alike for their difference to
  // show the decoding. Only columns 1 and 2, counted from zero, are read: input_json and
  // result_json. The entry counts make the result depend on both decoded values.
  Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(f.door.state->with_store("", [&](shell::Store& store) {
      sqlite::Statement rows = store.connection.prepare(
          "SELECT v.version,v.input_json,v.result_json,v.created_at,u.username FROM ite_versions v JOIN users u ON "
          "u.id=v.created_by WHERE v.sheet_id=?1 ORDER BY v.version DESC");
      rows.bind(1, f.sheet);
      std::size_t entries = 0;
      while (rows.step())
        entries += ite::sheets::decode<ite::Inputs>(rows.column_view(1)).size() +
                   ite::sheets::decode<ite::Calculation>(rows.column_view(2)).values.size();
      return entries;
    }));
}

void ite_versions(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string arguments = "{\"id\":\"" + f.sheet + "\"}";
  for (auto _ : state) benchmark::DoNotOptimize(f.door.send("ite_versions", shell::JsonText{arguments}).json.size());
}

// No iteration count is fixed here, so the library chooses one for each benchmark from how long
// its body takes.
BENCHMARK(select_summaries)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(list_ite_sheets)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(select_versions)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(decode_versions)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(ite_versions)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // ite_versions appears in two pairs: against select_versions for the stated goal, and against
  // decode_versions to show what remains once decoding is accounted for.
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("list_ite_sheets of %d zones among %d more, ite_versions of %d versions, against bare SELECTs "
                    "of the same rows (goal: at most 1.5x)\n",
                    zones, zones * other_projects, versions);
      },
      {{"list_ite_sheets", "select_summaries"}, {"ite_versions", "select_versions"}, {"ite_versions", "decode_versions"}});
}
