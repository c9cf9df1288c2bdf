// The signed scans of work sheets at their bound of 31,457,280 bytes, through
// the registry from the call (its bytes travelling as binary, as from the
// page) to the answer:
// - work_sheet_scan_import against hashing the bytes alone (goal: at most 2×);
// - work_sheet_scan_file against encoding the bytes in base64 alone (goal: at
//   most 1.5×), and against its own floor: the stored bytes read in place
//   from their row and encoded;
// - both again at a quarter of the bound, for the growth (goal: at most 4.4),
//   beside the growth of their floors timed at both sizes too;
// - store_alone: what the import does besides hashing, timed alone: the row
//   inserted with room for the scan and the scan written into its pages in
//   one savepoint, over the pages the scan dropped before had left free.
// After the table the run prints the ratios of the medians (real and CPU time).
#include "median_reporter.hpp"
#include "signed_in_registry.hpp"

#include "common/base64.hpp"
#include "common/uuid.hpp"
#include "sqlite/blob_view.hpp"
#include "reference_protocol/fields.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

constexpr std::size_t scan_bytes = 31'457'280;
constexpr std::size_t quarter_bytes = scan_bytes / 4;

// A PNG signature followed by varied bytes up to `size`.
shell::Bytes scan(std::size_t size) {
  shell::Bytes bytes(size);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::uint32_t state = 2463534242u;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    bytes[k] = k < sizeof signature ? signature[k] : static_cast<std::uint8_t>(state);
  }
  return bytes;
}

struct Workstation : SignedInRegistry {
  shell::Bytes bytes;
  std::string stored;  // the source id of the scan kept for reading back

  explicit Workstation(std::size_t size) : bytes(scan(size)) { stored = nlohmann::json::parse(import()).at("sourceId"); }

  shell::JsonText import_payload() const {
    const std::string text = nlohmann::json{{"projectId", project}, {"name", "fiche signée.png"}}.dump();
    return shell::JsonText{text, {{"bytes", false, {bytes}}}};
  }

  std::string import() { return send("work_sheet_scan_import", import_payload()).json; }

  shell::Answer read_back() {
    return send("work_sheet_scan_file", shell::JsonText{nlohmann::json{{"projectId", project}, {"sourceId", stored}}.dump()});
  }

  // Drops every scan but the one kept for reading back.
  void forget_imports() {
    state->with_store("", [&](shell::Store& store) {
      store.connection.execute("DELETE FROM geo_sources WHERE id<>?1", stored);
    });
  }
};

Workstation& workstation(std::size_t size = scan_bytes) {
  static Workstation made(scan_bytes);
  if (size == scan_bytes) return made;
  static Workstation quarter(quarter_bytes);
  return quarter;
}

template <std::size_t size>
void scan_import(benchmark::State& state) {
  Workstation& station = workstation(size);
  // Copying the bytes into the request and dropping the stored row are out of the measure.
  for (auto _ : state) {
    state.PauseTiming();
    shell::JsonText payload = station.import_payload();
    state.ResumeTiming();
    benchmark::DoNotOptimize(station.send("work_sheet_scan_import", std::move(payload)));
    state.PauseTiming();
    station.forget_imports();
    state.ResumeTiming();
  }
}

template <std::size_t size>
void store_alone(benchmark::State& state) {
  Workstation& station = workstation(size);
  const std::string hash(64, '0');
  for (auto _ : state) {
    station.state->with_store("", [&](shell::Store& store) {
      sqlite::Connection& db = store.connection;
      sqlite::Savepoint saved(db, "work_sheet_scan");
      db.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) "
                 "VALUES(?1,?2,'fiche signée.png',?3,'png',zeroblob(?4))",
                 common::Uuid::v4().to_string(), station.project, hash,
                 static_cast<std::int64_t>(station.bytes.size()));
      sqlite::write_blob(db, "geo_sources", "bytes", db.last_insert_rowid(), station.bytes);
      saved.commit();
    });
    state.PauseTiming();
    station.forget_imports();
    state.ResumeTiming();
  }
}

template <std::size_t size>
void hash_alone(benchmark::State& state) {
  const Workstation& station = workstation(size);
  const std::string_view bytes(reinterpret_cast<const char*>(station.bytes.data()), station.bytes.size());
  for (auto _ : state) benchmark::DoNotOptimize(reference_protocol::hash(bytes));
}

template <std::size_t size>
void scan_file(benchmark::State& state) {
  Workstation& station = workstation(size);
  for (auto _ : state) benchmark::DoNotOptimize(station.read_back());
}

// What any reading does: the stored row's bytes, read in place, in base64.
template <std::size_t size>
void stored_base64(benchmark::State& state) {
  Workstation& station = workstation(size);
  for (auto _ : state)
    station.state->with_store("", [&](shell::Store& store) {
      sqlite::Statement row = store.connection.prepare("SELECT bytes FROM geo_sources WHERE id=?1");
      row.bind(1, station.stored);
      row.step();
      benchmark::DoNotOptimize(common::base64_encode(sqlite::column_blob_view(row, 0)));
    });
}

template <std::size_t size>
void base64_alone(benchmark::State& state) {
  const Workstation& station = workstation(size);
  for (auto _ : state) benchmark::DoNotOptimize(common::base64_encode(std::span<const std::uint8_t>(station.bytes)));
}

BENCHMARK(scan_import<scan_bytes>)->Name("scan_import")->Unit(benchmark::kMillisecond);
BENCHMARK(hash_alone<scan_bytes>)->Name("hash_alone")->Unit(benchmark::kMillisecond);
BENCHMARK(store_alone<scan_bytes>)->Name("store_alone")->Unit(benchmark::kMillisecond);
BENCHMARK(scan_file<scan_bytes>)->Name("scan_file")->Unit(benchmark::kMillisecond);
BENCHMARK(base64_alone<scan_bytes>)->Name("base64_alone")->Unit(benchmark::kMillisecond);
BENCHMARK(stored_base64<scan_bytes>)->Name("stored_base64")->Unit(benchmark::kMillisecond);
BENCHMARK(scan_import<quarter_bytes>)->Name("scan_import_quarter")->Unit(benchmark::kMillisecond);
BENCHMARK(hash_alone<quarter_bytes>)->Name("hash_alone_quarter")->Unit(benchmark::kMillisecond);
BENCHMARK(store_alone<quarter_bytes>)->Name("store_alone_quarter")->Unit(benchmark::kMillisecond);
BENCHMARK(scan_file<quarter_bytes>)->Name("scan_file_quarter")->Unit(benchmark::kMillisecond);
BENCHMARK(base64_alone<quarter_bytes>)->Name("base64_alone_quarter")->Unit(benchmark::kMillisecond);
BENCHMARK(stored_base64<quarter_bytes>)->Name("stored_base64_quarter")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv, [] { std::printf("work sheet scans of %zu and %zu bytes, through the registry\n", scan_bytes, quarter_bytes); },
      {{"scan_import", "hash_alone"},
       {"scan_import", "store_alone"},
       {"scan_file", "base64_alone"},
       {"scan_file", "stored_base64"},
       {"scan_import", "scan_import_quarter"},
       {"hash_alone", "hash_alone_quarter"},
       {"store_alone", "store_alone_quarter"},
       {"scan_file", "scan_file_quarter"},
       {"base64_alone", "base64_alone_quarter"},
       {"stored_base64", "stored_base64_quarter"}});
}
