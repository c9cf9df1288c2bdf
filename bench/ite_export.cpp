// export_ite of a project of 1,000 zones (the screens' list cap) through the
// registry, as XLSX and as PDF, the dialog answering a file in a temporary
// folder, against the bare writers (ite::maintenance::render_collection and
// ite::maintenance_pdf::render_collection) on the same zones decoded once,
// in the same run. Goal: at most 1.1x. Medians of 7 repetitions, interleaved.
#include "median_reporter.hpp"
#include "signed_in_registry.hpp"

#include "ite/calculation.hpp"
#include "ite/exports.hpp"
#include "ite/maintenance.hpp"
#include "ite/maintenance_pdf.hpp"
#include "ite/sheet_records.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Sets both the number of rows the fixture inserts and the figure main prints; the zone names run
// from Z0000 to Z0999.
constexpr int zones = 1000;

// Only the zone name depends on z, padded to four digits: 7 gives "Z0007". Everything else is the
// same for each row.
ite::Inputs worked_zone(const std::string& project, int z) {
  return {{"line", "Ligne 830000"}, {"post", "Poste 12"}, {"zone", fmt::format("Z{:04}", z)},
          {"electrification", "1,5KV"}, {"mounting", "Ligne"}, {"technology", "Birail"},
          {"termination", "CIT 1400CT1"}, {"betType", "N.S1-BET-24-CC-4F"}, {"frequency", "F2"},
          {"kmStart", "12,000"}, {"kmEnd", "12,800"}, {"resistanceEmission", "4"}, {"resistanceReception", "5"},
          {"shunt", "0,15 Ω"}, {"measured_uvePlus", "70"}, {"projectId", project}};
}

// The member order matters: folder's initialiser reads door.project, so door has to be declared,
// and therefore built, before it.
struct Fixture {
  SignedInRegistry door;
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("bench-ite-export-" + door.project);
  std::string target;
  // Filled once by the constructor from the committed rows and only read afterwards, so the bare
  // writers' loops contain rendering and no decoding.
  ite::exports::Zones decoded;

  Fixture() {
    std::filesystem::create_directories(folder);
    // Stands in for the save dialog by answering at once with whatever target holds at that
    // moment. The handler keeps this, so the fixture has to stay at one address for as long as the
    // registry can call it.
    door.app.route_dialogs([this](shell::SaveDialog, std::move_only_function<void(std::optional<std::string>)> done) {
      done(target);
    });
    door.state->with_store("", [&](shell::Store& store) {
      auto& db = store.connection;
      sqlite::Transaction transaction(db);
      // Calculated and encoded once, for zone 0, and stored with every row; only the inputs are
      // encoded per zone.
      const std::string result = ite::sheets::encode(ite::calculate(worked_zone(door.project, 0)));
      for (int z = 0; z < zones; ++z)
        db.execute(
            "INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
            "project_id) VALUES(?1,?2,?3,?4,'u','u','t','t',?5)",
            common::Uuid::v4().to_string(), fmt::format("Z{:04} · Ligne 830000", z),
            ite::sheets::encode(worked_zone(door.project, z)), result, door.project);
      transaction.commit();
      decoded = ite::exports::snapshots(db, door.project, true, {}, std::nullopt, std::nullopt, 0);
    });
  }
  // The body runs before the members are destroyed, so folder is still valid here. As fixture()
  // holds the object as a static, this happens at normal process exit and takes the exported files
  // with it.
  ~Fixture() { std::filesystem::remove_all(folder); }

  // Sets target before sending, because the dialog handler reads it during the export; "xlsx"
  // leads to project.xlsx in the folder, and repeated runs name the same path. The returned size
  // is that of the reply's JSON, not of the exported file.
  std::size_t export_project(const char* format) {
    target = (folder / fmt::format("project.{}", format)).string();
    const std::string arguments = nlohmann::json{{"projectId", door.project}, {"scope", "project"},
                                                 {"format", format},          {"inputs", nlohmann::json::object()},
                                                 {"sheetId", nullptr},        {"version", nullptr}}
                                      .dump();
    return door.send("export_ite", shell::JsonText{arguments}).json.size();
  }
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

void export_xlsx(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fixture().export_project("xlsx"));
}

void bare_xlsx(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ite::maintenance::render_collection(fixture().decoded).size());
}

void export_pdf(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fixture().export_project("pdf"));
}

void bare_pdf(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ite::maintenance_pdf::render_collection(fixture().decoded).size());
}

// Iterations(1) makes each repetition run its loop body exactly once, instead of letting the
// library choose a count to fill its minimum time.
BENCHMARK(export_xlsx)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->Iterations(1);
BENCHMARK(bare_xlsx)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->Iterations(1);
BENCHMARK(export_pdf)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->Iterations(1);
BENCHMARK(bare_pdf)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Each pair names the measured benchmark first and its baseline second, using the names
  // registered by BENCHMARK above; a renamed function has to be renamed here as well.
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("export_ite of a project of %d zones through the registry against the bare writers on the same "
                    "decoded zones (goal: at most 1.1x)\n",
                    zones);
      },
      {{"export_xlsx", "bare_xlsx"}, {"export_pdf", "bare_pdf"}});
}
