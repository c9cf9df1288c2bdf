// The three central purge routines and the access refresh of a pull, over a
// workstation holding 2,500 projects and 10,000 each of VT notebooks, anomaly
// sheets and missions, against the central service double, which purges
// none of them (so every repetition asks the same); against posting the same
// bodies with the central layer's own HTTP client (libcurl) in the same run,
// and against the floor of those exchanges: each business call takes its
// token through cloud::access_token, which confirms the session with the
// service every time, so each post follows one session read (GET
// "/v1/session"), both sent with that client alone. Then cloud::access_token
// alone, once per business request, against the session reads alone.
//   build/bench/bench_pull_purges
#include "central_workstation.hpp"
#include "account/guard.hpp"
#include "median_reporter.hpp"

#include "cloud/access.hpp"
#include "sync/business_pull.hpp"
#include "cloud/account.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>

namespace {

using nlohmann::json;

// Seeding starts its project loop at 1, so it adds 2,499 rows, while the record loop adds all
// 10,000 to each of three tables.
constexpr int projects = 2500;
constexpr int records = 10000;

struct Workstation : bench_central::Workstation {
  Workstation() : bench_central::Workstation("bench-pull-purges") {
    on_db([](sqlite::Connection& db, const std::string&) {
      // One transaction spans all 32,499 inserts, so SQLite does not commit each row separately;
      // nothing is kept unless the commit below is reached.
      sqlite::Transaction transaction(db);
      for (int i = 1; i < projects; ++i) {
        char id[37];
        // For i = 1 the prefix is 0x10000000 + 7919, giving 10001eef-0000-4000-8000-000000000000.
        // The largest i, 2499, still fits eight hex digits, so ids stay distinct and fill exactly
        // 36 characters plus the terminator.
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", 0x10000000 + i * 7919);
        db.execute("INSERT INTO sync_bases VALUES('project',?1,'{}')", id);
      }
      for (int i = 0; i < records; ++i) {
        // Starting at 100000 keeps every number six digits long, up to 109999; the c-, f- and m-
        // ids of one round share it.
        const std::string number = std::to_string(100000 + i);
        db.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,'{}','t')",
                   "c-" + number, bench_central::project);
        db.execute(
            "INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES(?1,?2,1,1,'{}','t')",
            "f-" + number, bench_central::project);
        db.execute("INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES(?1,?2,'{}',NULL,'t')",
                   "m-" + number, bench_central::project);
      }
      transaction.commit();
    });
  }
  void purge_and_refresh() {
    // Read once, so all four steps below run under the same session epoch.
    const std::uint64_t epoch = account::session_epoch();
    // Spawns the coroutine on the runtime's executor and blocks until it ends, so the steps run
    // one after another and an exception from one is rethrown here. The calling thread must not be
    // the one that has to run those tasks, or get() would never return.
    const auto wait = [&](asio::awaitable<void> work) {
      asio::co_spawn(app.runtime().tasks(), std::move(work), asio::use_future).get();
    };
    wait(business_sync::purge_deleted_projects(app, epoch));
    wait(business_sync::purge_purged_cahiers(app, epoch));
    wait(business_sync::purge_purged_missions(app, epoch));
    wait(business_sync::refresh_project_access(app, epoch));
  }
  void read_session_bare() {
    cloud::Cloud& central = *app.states().find<cloud::Cloud>();
    // Copies the vault while holding its mutex, then releases it, so the lock is not held during
    // the HTTP exchange. The vault must already be filled, since it is dereferenced unchecked.
    const auto vault = [&] {
      std::lock_guard lock(central.vault().mutex);
      return *central.vault().vault;
    }();
    config.http().send({.method = "GET",
                        .url = config.api + "/v1/session",
                        .headers = {{"Authorization", "Bearer " + vault.tokens.access_token},
                                    {"x-corvantile-device-proof", vault.device_proof}}});
  }
};

Workstation* station = nullptr;
// Filled by purges_and_access_refresh and read by the four other benchmarks and main. While it is
// empty, their loops over it do nothing, so that benchmark has to run first.
std::vector<json> requests;

void purges_and_access_refresh(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    station->doubles.control({{"op", "clear"}});
    state.ResumeTiming();
    station->purge_and_refresh();
  }
  // Runs after the timed loop, and assigns rather than appends, so repetitions do not accumulate
  // requests; the predicate accepts every one.
  requests = station->business_requests([](const std::string&) { return true; });
}

void bare_posts(benchmark::State& state) {
  for (auto _ : state) station->send_bare(requests);
}

void session_reads_and_posts(benchmark::State& state) {
  // Wrapping each request in its own vector puts a session read before every post: 5 requests make
  // 10 exchanges, in alternation.
  for (auto _ : state)
    for (const json& request : requests) {
      station->read_session_bare();
      station->send_bare(std::vector<json>{request});
    }
}

void access_tokens(benchmark::State& state) {
  // Uses the request count only as a number of calls, the same as session_reads, so the two
  // medians compare directly.
  for (auto _ : state)
    for (std::size_t i = 0; i < requests.size(); ++i) cloud::access_token(station->app);
}

void session_reads(benchmark::State& state) {
  for (auto _ : state)
    for (std::size_t i = 0; i < requests.size(); ++i) station->read_session_bare();
}

}  // namespace

// Wall-clock time is needed because the work runs on other threads and waits on HTTP, which this
// thread's CPU time would miss. Registration order puts the benchmark that fills the requests
// first.
BENCHMARK(purges_and_access_refresh)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(bare_posts)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(session_reads_and_posts)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(access_tokens)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(session_reads)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Built before any benchmark runs, so seeding is never timed, and it outlives every use through
  // the global pointer.
  Workstation made;
  station = &made;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::size_t bytes = 0;
  for (const json& request : requests) bytes += request["length"].get<std::size_t>();
  std::printf("%zu business requests of %zu bytes for %d projects and %d notebooks, sheets and missions\n",
              requests.size(), bytes, projects, records);
  // A name filter can leave a benchmark out; the count test and the check above zero then skip the
  // line instead of dividing by zero. Medians of 150 ms and 100 ms would print 1.50 x.
  if (reporter.median.count("purges_and_access_refresh") && reporter.median["bare_posts"] > 0)
    std::printf("median purges_and_access_refresh: %.1f ms, %.2f x bare_posts (%.1f ms), goal 1.5 x\n",
                reporter.median["purges_and_access_refresh"],
                reporter.median["purges_and_access_refresh"] / reporter.median["bare_posts"],
                reporter.median["bare_posts"]);
  if (reporter.median.count("purges_and_access_refresh") && reporter.median["session_reads_and_posts"] > 0)
    std::printf("median purges_and_access_refresh: %.2f x session_reads_and_posts (%.1f ms), the exchanges alone\n",
                reporter.median["purges_and_access_refresh"] / reporter.median["session_reads_and_posts"],
                reporter.median["session_reads_and_posts"]);
  if (reporter.median.count("access_tokens") && reporter.median["session_reads"] > 0)
    std::printf("median access_tokens: %.1f ms, %.2f x session_reads (%.1f ms), %zu calls\n",
                reporter.median["access_tokens"], reporter.median["access_tokens"] / reporter.median["session_reads"],
                reporter.median["session_reads"], requests.size());
  benchmark::Shutdown();
  station = nullptr;
}
