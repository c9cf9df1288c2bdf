// Geo sources at their bounds: the import of a 100,000,000-byte PDF (the
// bounded read, the digest, the new row) and its verified read back (the row
// read, hashed again, copied out), each against reading the file and hashing
// it once; and the parts of a workbook holding 80,000,000 bytes of kept XML
// parts (four of 20,000,000) against inflating the same entries alone.
// Medians of 7 repetitions interleaved at random; the run prints the ratios
// (goals: import and read at most 1.5x, the workbook at most 1.3x).
#include "median_reporter.hpp"
#include "work_directory.hpp"

#include "startup/database.hpp"
#include "geo/sources.hpp"
#include "geo/workbook.hpp"
#include "ite/zip_package.hpp"

#include "common/hash.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* project = "32cc2b5b-1a03-4616-b0d0-b7aad976d6ed";
constexpr std::int64_t now = 1'750'000'000;

sqlite::Connection store() {
  sqlite::Connection db = startup::open_database(":memory:");
  db.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES"
             "('u','Anne','Martin','admin','x','admin','2024-01-01T00:00:00+00:00')");
  db.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
             "VALUES(?1,'Chantier','P-1','active','{}','u','t','t')",
             project);
  return db;
}

// A PDF of exactly the most bytes a source holds, varied so nothing is sparse.
const std::filesystem::path& pdf_file() {
  static const WorkDirectory folder("geo-sources");
  static const std::filesystem::path path = [] {
    std::string bytes = "%PDF-1.7\n";
    bytes.reserve(geo::max_source_bytes);
    for (std::uint64_t i = 0; bytes.size() < geo::max_source_bytes; ++i)
      bytes.push_back(static_cast<char>((i * 2654435761u) >> 13));
    bytes.resize(geo::max_source_bytes);
    const std::filesystem::path made = folder.path() / "plan.pdf";
    std::ofstream(made, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return made;
  }();
  return path;
}

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void import_pdf(benchmark::State& state) {
  sqlite::Connection db = store();
  for (auto _ : state) {
    benchmark::DoNotOptimize(geo::import_file(db, project, pdf_file()));
    state.PauseTiming();
    db.execute("DELETE FROM geo_sources");
    state.ResumeTiming();
  }
}
void read_and_hash_file(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(common::sha256_hex(read_whole(pdf_file())));
}

void read_source(benchmark::State& state) {
  sqlite::Connection db = store();
  const geo::Source stored = geo::import_file(db, project, pdf_file());
  for (auto _ : state) benchmark::DoNotOptimize(geo::source(db, project, stored.id, stored.hash, now));
}

// Four sheets of 20,000,000 bytes of cell XML, deflated.
const std::string& workbook() {
  static const std::string package = [] {
    ite::zip::Writer out(geo::max_part_bytes);
    for (int sheet = 1; sheet <= 4; ++sheet) {
      std::string xml = "<worksheet><sheetData>";
      for (int row = 0; xml.size() < geo::max_part_bytes; ++row)
        xml += "<row r=\"" + std::to_string(row) + "\"><c t=\"inlineStr\"><is><t>Voie " + std::to_string(row % 9) +
               " — PK " + std::to_string(row % 400) + "+" + std::to_string(100 + row % 900) + "</t></is></c></row>";
      xml.resize(geo::max_part_bytes);
      out.add("xl/worksheets/sheet" + std::to_string(sheet) + ".xml", xml);
    }
    return std::move(out).finish();
  }();
  return package;
}

void workbook_parts(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(geo::workbook_parts(workbook()));
}
// The inflated entries are kept until all are read, as the answer keeps its parts.
void inflate_entries(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> inflated;
    for (const ite::zip::Located& entry : ite::zip::directory(workbook()))
      inflated.push_back(ite::zip::unpack(workbook(), entry, geo::max_part_bytes));
    benchmark::DoNotOptimize(inflated);
  }
}

BENCHMARK(import_pdf)->Unit(benchmark::kMillisecond);
BENCHMARK(read_and_hash_file)->Unit(benchmark::kMillisecond);
BENCHMARK(read_source)->Unit(benchmark::kMillisecond);
BENCHMARK(workbook_parts)->Unit(benchmark::kMillisecond);
BENCHMARK(inflate_entries)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("source: %ju bytes; workbook: %zu bytes holding 80,000,000 bytes of sheets\n",
                    static_cast<std::uintmax_t>(std::filesystem::file_size(pdf_file())), workbook().size());
      },
      {{"import_pdf", "read_and_hash_file"}, {"read_source", "read_and_hash_file"},
       {"workbook_parts", "inflate_entries"}});
}
