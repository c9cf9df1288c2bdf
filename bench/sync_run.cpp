// The synchronisation run against the central service double: 256 pending
// operations of about 4 KiB (8 rounds of 32), against posting the same 8
// push bodies and the 2 pull requests with the central layer's own HTTP
// client (libcurl) in the same run; and a run with nothing to send against
// its bare requests (every business request it made, sent again as it was).
// The floors: every central request each run made, the session check that
// precedes each business request included, sent bare the same way; and the
// rows the full run's receipts must leave, written alone.
//   build/bench/bench_sync_run --benchmark_repetitions=5
#include "central_workstation.hpp"
#include "median_reporter.hpp"

#include "journal/business_sync.hpp"
#include "sync/run/run.hpp"

#include "sync_protocol/planning.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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
        journal::enqueue_after(db, bench_central::project, common::Uuid::v4().to_string(), event);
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

/// What one receipt of the full run left: its text, and the state stored as
/// the entity's base.
struct ReceiptRows {
  std::string receipt, kind, state;
};
std::vector<ReceiptRows> full_receipt_rows;

/// The receipts' rows of the last `count` operations journalled.
std::vector<ReceiptRows> receipt_rows(int count) {
  std::vector<ReceiptRows> out;
  station->on_db([&](sqlite::Connection& db, const std::string&) {
    sqlite::Statement rows = db.prepare(
        "SELECT o.receipt_json,b.kind,b.state_json FROM sync_outbox o JOIN sync_bases b ON b.kind=o.kind AND "
        "b.entity_id=o.entity_id WHERE o.receipt_json IS NOT NULL ORDER BY o.sequence DESC LIMIT ?1");
    rows.bind(1, static_cast<std::int64_t>(count));
    while (rows.step()) out.push_back({rows.column_text(0), rows.column_text(1), rows.column_text(2)});
  });
  std::ranges::reverse(out);
  return out;
}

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
  full_receipt_rows = receipt_rows(operations);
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

/// The rows the full run's receipts must leave, written alone into the same
/// store over 256 new pending operations, one durable transaction a round
/// as the run commits them: each operation's status and receipt, its
/// receipt history row and its entity's base, from the full run's texts.
void floor_receipt_writes_of_256(benchmark::State& state) {
  if (full_receipt_rows.size() != operations) {
    state.SkipWithError("the full run left no receipts");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    station->journal(operations);
    std::vector<std::pair<std::string, std::string>> journalled;  // operation and entity
    station->on_db([&](sqlite::Connection& db, const std::string&) {
      sqlite::Statement rows = db.prepare(
          "SELECT operation_id,entity_id FROM sync_outbox WHERE status='pending' ORDER BY sequence LIMIT ?1");
      rows.bind(1, static_cast<std::int64_t>(operations));
      while (rows.step()) journalled.emplace_back(rows.column_text(0), rows.column_text(1));
    });
    state.ResumeTiming();
    station->on_db([&](sqlite::Connection& db, const std::string&) {
      const std::size_t round = operations / business_sync::push_round_limit;
      for (std::size_t first = 0; first < journalled.size(); first += round) {
        sqlite::Transaction transaction(db);
        for (std::size_t i = first; i < first + round; ++i) {
          const auto& [operation, entity] = journalled[i];
          const ReceiptRows& rows = full_receipt_rows[i];
          db.execute_cached("UPDATE sync_outbox SET status='accepted',receipt_json=?1 WHERE operation_id=?2",
                            rows.receipt, operation);
          db.execute_cached(
              "INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES(?1,?2,'t')",
              operation, rows.receipt);
          db.execute_cached("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES(?1,?2,?3)", rows.kind, entity,
                            rows.state);
        }
        transaction.commit();
      }
    });
  }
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
BENCHMARK(floor_receipt_writes_of_256)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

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
  floor("floor_receipt_writes_of_256", "bare_posts_of_256");
  if (reporter.median.count("floor_receipt_writes_of_256") && reporter.median["bare_posts_of_256"] > 0) {
    const double both = reporter.median["floor_central_requests_of_256"] + reporter.median["floor_receipt_writes_of_256"];
    std::printf("floor of the full run (its central requests, then its receipts' writes): %.1f ms, %.2f x "
                "bare_posts_of_256; the run is %.2f x that floor\n",
                both, both / reporter.median["bare_posts_of_256"], reporter.median["run_of_256"] / both);
  }
  benchmark::Shutdown();
  station = nullptr;
}
