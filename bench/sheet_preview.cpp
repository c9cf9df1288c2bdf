// The live sheet preview's cost per edit in the window host: the front end's
// LiveSheetPreview, built with its sheet models and PDF.js into a page of its
// own (bench/sheet_preview/), served by the program's window host over an
// asset table packed from that build. Each iteration asks the page for a
// batch of edits of one sheet; the page times, for each edit, the moment the
// first new page image shows and the moment the whole new document is drawn
// (both include the preview's 180 ms wait after an edit). The largest sheet,
// a BSP sheet of 200 readings (seven pages), runs against the baseline of a
// one-page hot box detector sheet. Then the BSP sheet takes three rounds of
// 50 further edits and the resident memory of the web processes is read
// before, and right after and 3 s after each round. Run under a display:
//   xvfb-run -a build/bench/bench_sheet_preview
#include "app/context.hpp"
#include "app/packer/pack.hpp"
#include "app/window_host.hpp"
#include "fixture.hpp"
#include "median_reporter.hpp"
#include "shell/app.hpp"
#include "shell/dispatcher.hpp"
#include "shell/registry.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// One batch's figures, handed from the main loop to the benchmark thread.
class Batch {
 public:
  void start() {
    std::lock_guard lock(mutex_);
    promise_ = std::promise<json>();
    result_ = promise_.get_future();
  }
  void finish(json figures) {
    std::lock_guard lock(mutex_);
    promise_.set_value(std::move(figures));
  }
  json wait() { return result_.get(); }

 private:
  std::mutex mutex_;
  std::promise<json> promise_;
  std::future<json> result_;
};

struct Bench {
  app::WindowHost* host = nullptr;
  Batch batch;
  std::promise<void> ready;
} bench;

// Milliseconds per edit from the edit to its first page and to its last.
json edits(const char* name, int count) {
  bench.batch.start();
  bench.host->emit("bench:run", json{{"name", name}, {"edits", count}}.dump());
  json figures = bench.batch.wait();
  if (figures.contains("error")) {
    fmt::print(stderr, "the page failed: {}\n", figures["error"].get<std::string>());
    std::abort();
  }
  return figures;
}

void preview_edit(benchmark::State& state, const char* name, int batch) {
  edits(name, 1);  // the sheet shown and drawn once before timing
  double first = 0;
  for (auto _ : state) {
    const json figures = edits(name, batch);
    state.SetIterationTime(figures["last"].get<double>() / 1000.0);
    first += figures["first"].get<double>();
  }
  state.counters["first_page_ms"] = first / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(preview_edit, dbc_one_page, "dbc", 3)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(preview_edit, bsp_200_readings, "bsp", 2)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Resident memory in KiB of this process's web processes.
long web_process_kib() {
  long total = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line, name;
    long ppid = -1, rss = 0;
    while (std::getline(status, line)) {
      std::istringstream fields(line);
      std::string key;
      fields >> key;
      if (key == "Name:") fields >> name;
      if (key == "PPid:") fields >> ppid;
      if (key == "VmRSS:") fields >> rss;
    }
    if (ppid == ::getpid() && name.starts_with("WebKitWebProces")) total += rss;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> arguments{argv[0], const_cast<char*>("--benchmark_repetitions=3"),
                               const_cast<char*>("--benchmark_enable_random_interleaving=true")};
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  int argument_count = static_cast<int>(arguments.size());
  benchmark::Initialize(&argument_count, arguments.data());
  if (!gtk_init_check(nullptr, nullptr)) {
    fmt::print(stderr, "No display: run under xvfb-run -a\n");
    return 1;
  }
  app::testing::FixtureTable fixture(app::packer::read_folder(CORVANTILE_SHEET_PREVIEW_PAGE));
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);

  shell::App application;
  shell::Registry registry(application);
  bool ready = false;
  registry.serve("map_kml_load", [&ready](std::string source) {
    if (!std::exchange(ready, true)) {
      bench.ready.set_value();
    } else {
      bench.batch.finish(json::parse(source));
    }
    return json(nullptr);
  });
  shell::Dispatcher dispatcher(context.access_table, registry);

  const auto data_dir = fs::temp_directory_path() / fmt::format("bench-sheet-preview-{}", ::getpid());
  app::WindowHost host(context, dispatcher, app::WindowHostOptions{data_dir, false, {}});
  if (!host.open()) return 1;
  bench.host = &host;

  std::thread runner([&] {
    bench.ready.get_future().wait();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto median = [&](const char* name) {
      for (const auto& [key, value] : reporter.median)
        if (key.find(name) != std::string::npos) return value;
      return 0.0;
    };
    const double bsp = median("bsp_200_readings"), dbc = median("dbc_one_page");
    if (bsp > 0 && dbc > 0)
      fmt::print("edit to new raster, median: BSP of 200 readings {:.0f} ms, one-page baseline {:.0f} ms, ratio {:.1f}\n",
                 bsp, dbc, bsp / dbc);

    // Three rounds of edits: memory that keeps growing from round to round
    // is held by the preview; memory that stays level is the engine's caches.
    // BENCH_MEMORY_SHEET=dbc BENCH_MEMORY_EDITS=100 run the rounds on the one-page sheet, faster.
    const char* sheet_name = std::getenv("BENCH_MEMORY_SHEET");
    const std::string sheet = sheet_name && std::string(sheet_name) == "dbc" ? "dbc" : "bsp";
    const char* edits_text = std::getenv("BENCH_MEMORY_EDITS");
    const int per_round = edits_text ? std::max(1, std::atoi(edits_text)) : 50;
    const long before = web_process_kib();
    fmt::print("web process memory before the edits: {:.0f} MiB\n", before / 1024.0);
    for (int round = 1; round <= 3; ++round) {
      const auto started = std::chrono::steady_clock::now();
      const json figures = edits(sheet.c_str(), per_round);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const long after = web_process_kib();
      std::this_thread::sleep_for(std::chrono::seconds(3));
      const long settled = web_process_kib();
      fmt::print(
          "after {} edits of the {} sheet ({:.0f} s, {:.0f} ms each to the new raster, first page {:.0f} ms): web "
          "process memory {:.0f} MiB, {:.0f} MiB 3 s later ({:+.0f} MiB held); {} object URLs live, {} page images\n",
          per_round * round, sheet == "bsp" ? "BSP" : "DBC", seconds, figures["last"].get<double>(), figures["first"].get<double>(), after / 1024.0,
          settled / 1024.0, (settled - before) / 1024.0, figures["liveUrls"].get<int>(), figures["images"].get<int>());
      std::fflush(stdout);
    }
    std::fflush(stdout);
    host.request_exit(0);
  });
  const int status = host.run();
  runner.join();
  fs::remove_all(data_dir);
  return status;
}
