// The signed scans of work sheets at their bound of 31,457,280 bytes, through
// the registry from the call (its bytes travelling as binary, as from the
// page) to the answer:
// - work_sheet_scan_import against hashing the bytes alone (goal: at most 2×);
// - work_sheet_scan_file against encoding the bytes in base64 alone (goal: at
//   most 1.5×).
// After the table the run prints the ratios of the medians (real and CPU time).
#include "median_reporter.hpp"
#include "signed_in_registry.hpp"

#include "common/base64.hpp"
#include "reference_protocol/fields.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

constexpr std::size_t scan_bytes = 31'457'280;

// A PNG signature followed by varied bytes up to the bound.
shell::Bytes scan() {
  shell::Bytes bytes(scan_bytes);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::uint32_t state = 2463534242u;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    bytes[k] = k < sizeof signature ? signature[k] : static_cast<std::uint8_t>(state);
  }
  return bytes;
}

struct Workstation : SignedInRegistry {
  shell::Bytes bytes = scan();
  std::string stored;  // the source id of the scan kept for reading back

  Workstation() { stored = nlohmann::json::parse(import()).at("sourceId"); }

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

Workstation& workstation() {
  static Workstation made;
  return made;
}

void scan_import(benchmark::State& state) {
  Workstation& station = workstation();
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

void hash_alone(benchmark::State& state) {
  const Workstation& station = workstation();
  const std::string_view bytes(reinterpret_cast<const char*>(station.bytes.data()), station.bytes.size());
  for (auto _ : state) benchmark::DoNotOptimize(reference_protocol::hash(bytes));
}

void scan_file(benchmark::State& state) {
  Workstation& station = workstation();
  for (auto _ : state) benchmark::DoNotOptimize(station.read_back());
}

void base64_alone(benchmark::State& state) {
  const Workstation& station = workstation();
  for (auto _ : state) benchmark::DoNotOptimize(common::base64_encode(std::span<const std::uint8_t>(station.bytes)));
}

BENCHMARK(scan_import)->Unit(benchmark::kMillisecond);
BENCHMARK(hash_alone)->Unit(benchmark::kMillisecond);
BENCHMARK(scan_file)->Unit(benchmark::kMillisecond);
BENCHMARK(base64_alone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv, [] { std::printf("work sheet scans of %zu bytes, through the registry\n", scan_bytes); },
      {{"scan_import", "hash_alone"}, {"scan_file", "base64_alone"}});
}
