// One 104,857,600-byte PDF object downloaded, verified (length, SHA-256,
// page count) and promoted into the object store, against the baseline of
// a plain GET of the same object into memory by the same client from the
// same documentary double.
//   build/bench/bench_reference_download
#include "median_reporter.hpp"

#include "cloud/cloud.hpp"
#include "common/hash.hpp"
#include "references/remote/staging.hpp"

#include "testing/central_doubles.hpp"
#include "tests/references/pdf_fixture.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace transfer = references::remote::transfer;

// A one-page PDF of exactly `total` bytes.
std::string padded_pdf(std::size_t total) {
  // If the file grew by exactly one byte per byte of padding, this first guess would already fit;
  // the loop takes off whatever else grows with it. `total` must be at least the size of the
  // unpadded PDF, since the subtraction is unsigned.
  std::size_t padding = total - references_testing::pdf(1, 0).size();
  while (references_testing::pdf(1, padding).size() > total) --padding;
  std::string made = references_testing::pdf(1, padding);
  // One byte less of padding can shorten the file by more than one byte and step over `total`, so
  // the size is checked again.
  if (made.size() != total) throw std::runtime_error("no PDF of that exact size");
  return made;
}

struct Bench {
  doubles::CentralDoubles doubles;
  fs::path folder = fs::temp_directory_path() / ("bench-reference-download-" + std::to_string(::getpid()));
  std::optional<transfer::Client> client;
  reference_protocol::File entry;

  // The client comes last because its configuration needs the addresses of the running doubles;
  // hence the optional.
  Bench() {
    fs::create_directories(folder / "served");
    const std::string body = padded_pdf(transfer::object_cap);
    entry = {.id = "f", .sha256 = common::sha256_hex(body), .size = body.size(), .pages = 1};
    // The temporary stream closes at the end of this statement, so the whole object is on disk
    // before the double is pointed at the folder.
    std::ofstream(folder / "served" / (entry.sha256 + ".pdf"), std::ios::binary) << body;
    doubles.control({{"op", "set"}, {"objects", (folder / "served").string()}});
    account::Service config;
    config.documentary = doubles.documentary();
    config.authority = doubles.authority();
    client.emplace(transfer::client_with_policy(config, std::nullopt, false));
  }
  ~Bench() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};
// Benchmark functions receive only their state, so main lends them its Bench here before any of
// them runs.
Bench* bench = nullptr;

void download_verify_promote(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Each download starts without a root folder, and the removal stays outside the measured time.
    fs::remove_all(bench->folder / "root");
    state.ResumeTiming();
    transfer::download(*bench->client, bench->folder / "root", bench->entry, std::nullopt, [] {});
  }
}

void plain_get(benchmark::State& state) {
  for (auto _ : state) {
    const net::HttpRequest request =
        transfer::request(*bench->client, "GET", "/objects/" + bench->entry.sha256 + ".pdf", std::nullopt);
    const net::HttpAnswer answer = transfer::bounded(*bench->client, request, transfer::object_cap);
    // Only the length is checked: hashing or parsing here would add to the baseline the work it is
    // compared with.
    if (answer.body.size() != bench->entry.size) throw std::runtime_error("short answer");
    benchmark::DoNotOptimize(answer.body.data());
  }
}

}  // namespace

// Wall-clock time includes the waits for the answer, which this thread's CPU time would leave out.
BENCHMARK(download_verify_promote)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(plain_get)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  Bench made;
  bench = &made;
  run_against_baselines(
      argc, argv, [] { std::printf("one 100 MiB PDF object from the documentary double, plain files\n"); },
      {{"download_verify_promote", "plain_get"}});
}
