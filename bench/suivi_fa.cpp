// The « Suivi FA » workbook against its baselines, medians of 7 repetitions,
// interleaved, in the same process:
//   export_10000: the rows and the workbook of 10,000 sheets with every
//     field filled (description of 2,000 bytes), against deflate_sheet: the
//     same sheet XML deflated into a package alone (goal: at most 1.5x).
//   import_20_mib: fa_import_excel of a workbook of about 20 MiB (99,999
//     rows, descriptions of random letters) whose numbers are all taken, so
//     that each row costs one number query, against inflate_parts: the three
//     parts the reader takes unpacked alone (goal: at most 3x); rows_20_mib,
//     the reading of the same file alone, against the same baseline;
//     import_5_mib, the same over a quarter of the rows, for the growth (the
//     file's bound is 20 MiB; goal: at most 4.4x).
#include "median_reporter.hpp"

#include "fiches_anomalie/fa_excel.hpp"
#include "startup/database.hpp"
#include "ite/zip_package.hpp"
#include "shell/app_state.hpp"

#include "common/uuid.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

namespace excel = fiches_anomalie::fa_excel;
using excel::FicheAnomalie;
using sync_protocol::fiche_anomalie::Closure;
using sync_protocol::fiche_anomalie::Decision;
using sync_protocol::fiche_anomalie::Signature;

constexpr int exported_sheets = 10'000;
constexpr int imported_rows = 99'999;

std::vector<FicheAnomalie> full_sheets() {
  std::vector<FicheAnomalie> sheets(exported_sheets);
  for (int i = 0; i < exported_sheets; ++i) {
    FicheAnomalie& fa = sheets[static_cast<std::size_t>(i)];
    fa.number = static_cast<std::uint32_t>(i + 1);
    fa.status = "cloturee";
    fa.poste = fmt::format("PRS {}", i % 40);
    fa.centre = "Centre de maintenance Nord";
    fa.installation = fmt::format("Carré C{}", i);
    fa.installation_name = "Signal d'entrée & sortie \"voie 1\"";
    fa.reference_docs = "Plan de signalisation 12, schéma 4";
    fa.indice = "B";
    fa.description = std::string(2000, 'd') + fmt::format(" <{}>", i);
    fa.subject = fmt::format("Lampe éteinte sur le signal {}", i);
    fa.sent = Signature{"Élise Martin", "Responsable VT", "2024-03-05", ""};
    fa.acknowledged = Signature{"MOE", "Chargé d'affaires", "2024-03-06", ""};
    fa.decision = Decision{true, "2024-03-07", "Bureau d'études", std::string(300, 'o'), std::string(300, 'm')};
    fa.closure = Closure{std::string(300, 'c'), Signature{"Paul Durand", "Chef", "2024-03-08", ""}};
  }
  return sheets;
}

const std::vector<FicheAnomalie>& exported() {
  static const std::vector<FicheAnomalie> sheets = full_sheets();
  return sheets;
}

void export_10000(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(excel::workbook(excel::export_rows(exported(), {}, "Alpha")));
}

void deflate_sheet(benchmark::State& state) {
  static const std::string sheet =
      *ite::zip::read_entry(excel::workbook(excel::export_rows(exported(), {}, "Alpha")), "xl/worksheets/sheet1.xml",
                            excel::max_part_bytes);
  for (auto _ : state) {
    ite::zip::Writer out;
    out.add("xl/worksheets/sheet1.xml", sheet);
    benchmark::DoNotOptimize(std::move(out).finish());
  }
}

// A store whose project holds every number of the workbook, and the file.
struct Import {
  std::unique_ptr<shell::AppState> state = std::make_unique<shell::AppState>(startup::open_database(":memory:"));
  std::string project = common::Uuid::v4().to_string();
  std::filesystem::path path;
  std::string file;

  explicit Import(int row_count)
      : path(std::filesystem::temp_directory_path() / fmt::format("suivi-fa-{}-{}.xlsx", ::getpid(), row_count)) {
    std::mt19937 random(7);
    std::vector<excel::Row> rows = excel::export_rows({}, {}, "Alpha");
    for (int i = 1; i <= row_count; ++i) {
      std::string description(155, ' ');
      for (char& c : description) c = static_cast<char>('a' + random() % 26);
      rows.push_back({std::to_string(i), "Envoyée", "PRS 3", "Nord", "Carré", "Signal", "Plan", "A", "NON", "NON",
                      description, "Objet", "Élise", "Resp", "05/03/2024", "", "", "", "", "", "", "", "", "", "",
                      "", ""});
    }
    file = excel::workbook(rows);
    std::ofstream(path, std::ios::binary) << file;
    state->with_store("", [&](shell::Store& store) {
      auto& db = store.connection;
      db.execute_batch(
          "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
          "VALUES('u','A','B','u','x','technician','2024-01-01T00:00:00Z')");
      sqlite::Transaction transaction(db);
      db.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                 "VALUES(?1,'Chantier','P-1','active','{}','u','t','t')",
                 project);
      for (int i = 1; i <= row_count; ++i)
        db.execute("INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) "
                   "VALUES(?1,?2,?3,1,'{\"origin\":\"VT\"}','t')",
                   common::Uuid::v4().to_string(), project, static_cast<std::int64_t>(i));
      transaction.commit();
      domain::User user;
      user.id = "u";
      user.role = domain::Role::technician;
      store.session = shell::Session{user, store.clock().monotonic()};
    });
  }
  ~Import() { std::filesystem::remove(path); }
};

Import& import_fixture(int rows = imported_rows) {
  static Import fixture(imported_rows);
  static Import quarter(imported_rows / 4);
  return rows == imported_rows ? fixture : quarter;
}

template <int rows>
void import_rows(benchmark::State& state) {
  Import& f = import_fixture(rows);
  for (auto _ : state) {
    try {
      const nlohmann::json summary = excel::import_workbook(*f.state, f.project, f.path.string());
      if (summary["skipped"] != rows) state.SkipWithError("not every row was skipped");
    } catch (const domain::AppError& error) {
      state.SkipWithError(error.message().c_str());
      break;
    }
  }
}

void inflate_parts(benchmark::State& state) {
  const std::string& file = import_fixture().file;
  for (auto _ : state)
    for (const char* name : {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml"})
      benchmark::DoNotOptimize(ite::zip::read_entry(file, name, excel::max_part_bytes));
}

// The reading alone, to tell it from the database's share.
void rows_20_mib(benchmark::State& state) {
  const std::string& file = import_fixture().file;
  for (auto _ : state) benchmark::DoNotOptimize(excel::sheet_rows(file));
}

BENCHMARK(rows_20_mib)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(deflate_sheet)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(export_10000)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(inflate_parts)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(import_rows<imported_rows>)->Name("import_20_mib")->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(import_rows<imported_rows / 4>)->Name("import_5_mib")->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("export of %d full sheets against deflating its sheet XML (goal: at most 1.5x); import of a "
                    "workbook of %zu bytes, %d rows whose numbers are taken, against inflating its parts (goal: at "
                    "most 3x)\n",
                    exported_sheets, import_fixture().file.size(), imported_rows);
      },
      {{"export_10000", "deflate_sheet"},
       {"import_20_mib", "inflate_parts"},
       {"rows_20_mib", "inflate_parts"},
       {"import_20_mib", "import_5_mib"}});
}
