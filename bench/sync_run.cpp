// The synchronisation run against the central service double: 256 pending
// operations of about 4 KiB (8 rounds of 32), against posting the same 8
// push bodies and the 2 pull requests with the central layer's own HTTP
// client (libcurl) in the same run; and a run with nothing to send against
// its bare requests (every business request it made, sent again as it was).
//   build/bench/bench_sync_run --benchmark_repetitions=5
#include "median_reporter.hpp"

#include "business_sync.hpp"
#include "business_sync/run/run.hpp"
#include "cloud/account.hpp"
#include "cloud/cloud.hpp"
#include "cloud/guard.hpp"
#include "cloud/native/login.hpp"
#include "cloud/native/window.hpp"
#include "cloud/vault.hpp"
#include "database/open.hpp"
#include "platform/keychain.hpp"
#include "project_access.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"

#include "sync_protocol/planning.hpp"
#include "testing/central_doubles.hpp"
#include "tests/cloud/following_windows.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

using nlohmann::json;

constexpr const char* organization = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";
constexpr const char* project = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr int operations = 256;

struct Workstation {
  doubles::CentralDoubles doubles;
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench-sync-run-" + std::to_string(::getpid()));
  std::shared_ptr<platform::keychain::MemoryBackend> keychain = std::make_shared<platform::keychain::MemoryBackend>();
  shell::App app{2, 8};
  cloud::Config config;

  Workstation() {
    std::filesystem::create_directories(folder);
    config = {doubles.api(), doubles.issuer(), false, doubles.permit_key(), doubles.authority()};
    platform::keychain::install(keychain);
    cloud::set_up_guard(false);
    app.states().manage(cloud::init(folder, false, {.identifier = "com.corvantile.studio", .config = config}));
    app.states().manage(std::make_shared<shell::AppState>(database::open(":memory:")));
    app.states().manage(std::shared_ptr<cloud::native::SignInWindows>(
        std::make_shared<central_doubles_testing::FollowingWindows>(doubles.authority())));
    cloud::native::login(app);
    cloud::select_organization(app, organization);
    on_db([](sqlite::Connection& db, const std::string& account) {
      db.execute(
          "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-1','active','{}',?2,'t','t')",
          project, account);
      db.execute("INSERT INTO sync_bases VALUES('project',?1,'{}')", project);
      const std::int64_t now = project_access::now();
      db.execute("INSERT OR REPLACE INTO project_access_grants VALUES(?1,1,3,?2,?3,'responsable')", project, now - 10,
                 now + 36000);
    });
  }
  ~Workstation() {
    platform::keychain::install(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  template <class Work>
  void on_db(Work&& work) {
    app.states().find<shell::AppState>()->with_store(
        "", [&](shell::Store& store) { work(store.connection, store.session->user.id); });
  }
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
        business_sync::enqueue_after(db, project, common::Uuid::v4().to_string(), event);
      }
      transaction.commit();
    });
  }
  void run() {
    asio::co_spawn(app.runtime().tasks(), business_sync::run(app), asio::use_future).get();
  }
  /// The business requests of the last run, as the double received them.
  std::vector<json> business_requests(bool pushes_and_pulls_only) {
    std::vector<json> out;
    for (const json& request : doubles.requests()) {
      const std::string path = request["path"];
      if (request["server"] != "central" || path == "/v1/session") continue;
      if (pushes_and_pulls_only && path != "/v1/sync/push" && path != "/v1/sync/pull") continue;
      out.push_back(request);
    }
    return out;
  }
  void send_bare(const std::vector<json>& requests) {
    cloud::Cloud& central = *app.states().find<cloud::Cloud>();
    const auto vault = [&] {
      std::lock_guard lock(central.vault().mutex);
      return *central.vault().vault;
    }();
    for (const json& request : requests)
      config.http().send({.method = "POST",
                          .url = config.api + request["path"].get<std::string>(),
                          .headers = {{"Authorization", "Bearer " + vault.tokens.access_token},
                                      {"x-corvantile-device-proof", vault.device_proof},
                                      {"Content-Type", "application/json"}},
                          .body = request["body"].get<std::string>()});
  }
};

Workstation* station = nullptr;
std::vector<json> full_requests, empty_requests;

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
}

void bare_requests_of_an_empty_run(benchmark::State& state) {
  for (auto _ : state) station->send_bare(empty_requests);
}

}  // namespace

BENCHMARK(run_of_256)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(bare_posts_of_256)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(run_with_nothing_to_send)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(bare_requests_of_an_empty_run)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Workstation made;
  station = &made;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("%zu push and pull requests of the full run, %zu business requests of the empty one\n",
              full_requests.size(), empty_requests.size());
  const auto ratio = [&](const char* name, const char* baseline, double goal) {
    if (reporter.median.count(name) && reporter.median[baseline] > 0)
      std::printf("median %s: %.1f ms, %.2f x %s (%.1f ms), goal %.1f x\n", name, reporter.median[name],
                  reporter.median[name] / reporter.median[baseline], baseline, reporter.median[baseline], goal);
  };
  ratio("run_of_256", "bare_posts_of_256", 2.0);
  ratio("run_with_nothing_to_send", "bare_requests_of_an_empty_run", 1.5);
  benchmark::Shutdown();
  station = nullptr;
}
