// The synchronisation run against the central service double: 256 pending
// operations of about 4 KiB (8 rounds of 32), against posting the same 8
// push bodies and the 2 pull requests with the central layer's own HTTP
// client (libcurl) in the same run; and a run with nothing to send against
// its bare requests (every business request it made, sent again as it was).
// The floors: every central request each run made, the session check that
// precedes each business request included, sent bare the same way.
//   build/bench/bench_sync_run --benchmark_repetitions=5
#include "central_workstation.hpp"
#include "median_reporter.hpp"

#include "business_sync.hpp"
#include "business_sync/run/run.hpp"

#include "sync_protocol/planning.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using nlohmann::json;

constexpr int operations = 256;

struct Workstation : bench_central::Workstation {
  Workstation() : bench_central::Workstation("bench-sync-run") {}
  /// `count` new calendar events of about 4 KiB journalled as pending.
  void journal(int count) {
    on_db([count](sqlite::Connection& db, const std::string&) {
      sqlite::Transaction transaction(db);
      for (int i = 0; i < count; ++i) {
        sync_protocol::planning::PlanningEvent event;
        event.kind = "intervention";
        event.title = "Essai " + std::to_string(i);
        event.start = "2026-12-14T08:00";
        event.end = "2026-12-14T12:00";
        event.notes = std::string(4000, 'n');
        business_sync::enqueue_after(db, bench_central::project, common::Uuid::v4().to_string(), event);
      }
      transaction.commit();
    });
  }
  void run() {
    asio::co_spawn(app.runtime().tasks(), business_sync::run(app), asio::use_future).get();
  }
  /// The business requests of the last run, as the double received them.
  std::vector<json> business_requests(bool pushes_and_pulls_only) {
    return bench_central::Workstation::business_requests([&](const std::string& path) {
      return !pushes_and_pulls_only || path == "/v1/sync/push" || path == "/v1/sync/pull";
    });
  }
  /// Every central request of the last run, the session checks included.
  std::vector<json> central_requests() {
    std::vector<json> out;
    for (const json& request : doubles.requests())
      if (request["server"] == "central") out.push_back(request);
    return out;
  }
};

Workstation* station = nullptr;
std::vector<json> full_requests, empty_requests, full_central_requests, empty_central_requests;

void run_of_256(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    station->doubles.control({{"op", "forget"}});
    station->run();  // the new epoch read from the start
    station->journal(operations);
    station->doubles.control({{"op", "clear"}});
    state.ResumeTiming();
    station->run();
  }
  full_requests = station->business_requests(true);
  full_central_requests = station->central_requests();
}

void bare_posts_of_256(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    station->doubles.control({{"op", "forget"}});  // the same pushes accepted anew
    state.ResumeTiming();
    station->send_bare(full_requests);
  }
}

void run_with_nothing_to_send(benchmark::State& state) {
  for (auto _ : state) station->run();
  station->doubles.control({{"op", "clear"}});
  station->run();
  empty_requests = station->business_requests(false);
  empty_central_requests = station->central_requests();
}

void bare_requests_of_an_empty_run(benchmark::State& state) {
  for (auto _ : state) station->send_bare(empty_requests);
}

void floor_central_requests_of_256(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    station->doubles.control({{"op", "forget"}});
    state.ResumeTiming();
    station->send_bare(full_central_requests);
  }
}

void floor_central_requests_of_an_empty_run(benchmark::State& state) {
  for (auto _ : state) station->send_bare(empty_central_requests);
}

}  // namespace

BENCHMARK(run_of_256)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(bare_posts_of_256)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(run_with_nothing_to_send)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(bare_requests_of_an_empty_run)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(floor_central_requests_of_256)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(floor_central_requests_of_an_empty_run)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Workstation made;
  station = &made;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("%zu push and pull requests of the full run (%zu central requests in all), %zu business requests of "
              "the empty one (%zu central requests in all)\n",
              full_requests.size(), full_central_requests.size(), empty_requests.size(),
              empty_central_requests.size());
  const auto ratio = [&](const char* name, const char* baseline, double goal) {
    if (reporter.median.count(name) && reporter.median[baseline] > 0)
      std::printf("median %s: %.1f ms, %.2f x %s (%.1f ms), goal %.1f x\n", name, reporter.median[name],
                  reporter.median[name] / reporter.median[baseline], baseline, reporter.median[baseline], goal);
  };
  ratio("run_of_256", "bare_posts_of_256", 2.0);
  ratio("run_with_nothing_to_send", "bare_requests_of_an_empty_run", 1.5);
  const auto floor = [&](const char* name, const char* baseline) {
    if (reporter.median.count(name) && reporter.median[baseline] > 0)
      std::printf("floor %s: %.1f ms, %.2f x %s\n", name, reporter.median[name],
                  reporter.median[name] / reporter.median[baseline], baseline);
  };
  floor("floor_central_requests_of_256", "bare_posts_of_256");
  floor("floor_central_requests_of_an_empty_run", "bare_requests_of_an_empty_run");
  benchmark::Shutdown();
  station = nullptr;
}
