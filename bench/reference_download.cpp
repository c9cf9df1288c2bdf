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

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace transfer = references::remote::transfer;

// A one-page PDF of exactly `total` bytes, padded by a stream.
std::string padded_pdf(std::size_t total) {
  const auto build = [](std::size_t padding) {
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
        "<< /Length " + std::to_string(padding) + " >>\nstream\n" + std::string(padding, 'p') + "\nendstream"};
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 5\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
      char entry[21];
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
      out += entry;
    }
    return out + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  };
  std::size_t padding = total - build(0).size();
  while (build(padding).size() > total) --padding;
  std::string made = build(padding);
  if (made.size() != total) throw std::runtime_error("no PDF of that exact size");
  return made;
}

struct Bench {
  doubles::CentralDoubles doubles;
  fs::path folder = fs::temp_directory_path() / ("bench-reference-download-" + std::to_string(::getpid()));
  std::optional<transfer::Client> client;
  reference_protocol::File entry;

  Bench() {
    fs::create_directories(folder / "served");
    const std::string body = padded_pdf(transfer::object_cap);
    entry = {.id = "f", .sha256 = common::sha256_hex(body), .size = body.size(), .pages = 1};
    std::ofstream(folder / "served" / (entry.sha256 + ".pdf"), std::ios::binary) << body;
    doubles.control({{"op", "set"}, {"objects", (folder / "served").string()}});
    cloud::Config config;
    config.documentary = doubles.documentary();
    config.authority = doubles.authority();
    client.emplace(transfer::client_with_policy(config, std::nullopt, false));
  }
  ~Bench() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};
Bench* bench = nullptr;

void download_verify_promote(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(bench->folder / "root");
    state.ResumeTiming();
    transfer::download(*bench->client, bench->folder / "root", bench->entry, std::nullopt, [] {});
  }
}

void plain_get(benchmark::State& state) {
  for (auto _ : state) {
    const cloud::HttpRequest request =
        transfer::request(*bench->client, "GET", "/objects/" + bench->entry.sha256 + ".pdf", std::nullopt);
    const cloud::HttpAnswer answer = transfer::bounded(*bench->client, request, transfer::object_cap);
    if (answer.body.size() != bench->entry.size) throw std::runtime_error("short answer");
    benchmark::DoNotOptimize(answer.body.data());
  }
}

}  // namespace

BENCHMARK(download_verify_promote)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(plain_get)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  Bench made;
  bench = &made;
  run_against_baselines(
      argc, argv, [] { std::printf("one 100 MiB PDF object from the documentary double, plain files\n"); },
      {{"download_verify_promote", "plain_get"}});
}
