// The cost of the vault mutex on central calls: 20 callers of
// cloud::access_token at once against the doubles answering each request in
// 50 ms, with no renewal due and with one due, against the baseline of 20
// session requests sent at once without the mutex; then the keychain write
// of the vault (save_vault) on the in-memory backend and, when a Secret
// Service answers (run under dbus-run-session with gnome-keyring-daemon
// unlocked, CORVANTILE_BENCH_SECRET_SERVICE=1), through gnome-keyring.
//   build/bench/bench_cloud_access --benchmark_repetitions=5
#include "median_reporter.hpp"

#include "cloud/access.hpp"
#include "cloud/cloud.hpp"
#include "cloud/guard.hpp"
#include "cloud/guard_state.hpp"
#include "cloud/account.hpp"
#include "cloud/native/login.hpp"
#include "cloud/native/window.hpp"
#include "cloud/vault.hpp"
#include "database/open.hpp"
#include "platform/keychain.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"

#include "testing/central_doubles.hpp"
#include "tests/cloud/following_windows.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

constexpr int callers = 20;


struct Workstation {
  doubles::CentralDoubles doubles;
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("bench-cloud-access-" + std::to_string(::getpid()));
  std::shared_ptr<platform::keychain::MemoryBackend> keychain = std::make_shared<platform::keychain::MemoryBackend>();
  shell::App app{2, 32};
  cloud::Config config;

  Workstation() {
    std::filesystem::create_directories(folder);
    config = {doubles.api(), doubles.issuer(), false, doubles.permit_key(), doubles.authority()};
    platform::keychain::install(keychain);
    cloud::set_up_guard(false);
    app.states().manage(cloud::init(folder, false, {.identifier = "com.corvantile.studio", .config = config}));
    app.states().manage(std::make_shared<shell::AppState>(database::open(":memory:")));
    app.states().manage(
        std::shared_ptr<cloud::native::SignInWindows>(std::make_shared<central_doubles_testing::FollowingWindows>(doubles.authority())));
    cloud::native::login(app);
    cloud::select_organization(app, "org-1");
    for (const char* path : {"/v1/session", "/realms/corvantile/protocol/openid-connect/token"})
      doubles.control({{"op", "rule"}, {"path", path}, {"delay_ms", 50}, {"times", -1}});
  }
  ~Workstation() {
    platform::keychain::install(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  cloud::Cloud& central() { return *app.states().find<cloud::Cloud>(); }
  void make_due() {
    std::lock_guard lock(central().vault().mutex);
    central().vault().vault->access_expires = cloud::wall_now();
  }
};

Workstation* station = nullptr;

template <class Call>
void all_at_once(benchmark::State& state, Call call) {
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) threads.emplace_back(call);
    for (auto& thread : threads) thread.join();
  }
}

void session_requests_without_mutex(benchmark::State& state) {
  const auto vault = *station->central().vault().vault;
  all_at_once(state, [&] {
    station->config.http().send({.method = "GET",
                                 .url = station->config.api + "/v1/session",
                                 .headers = {{"Authorization", "Bearer " + vault.tokens.access_token},
                                             {"x-corvantile-device-proof", vault.device_proof}},
                                 .body = {}});
  });
}

void access_token_current(benchmark::State& state) {
  all_at_once(state, [] { cloud::access_token(station->app); });
}

void access_token_renewal_due(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    station->make_due();
    state.ResumeTiming();
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) threads.emplace_back([] { cloud::access_token(station->app); });
    for (auto& thread : threads) thread.join();
  }
}

void vault_write(benchmark::State& state) {
  const bool secret_service = state.range(0) == 1;
  platform::keychain::install(secret_service ? nullptr : station->keychain);
  const auto vault = *station->central().vault().vault;
  const std::string account = cloud::vault_id(station->config, vault.subject);
  for (auto _ : state) cloud::save_vault(account, vault);
  platform::keychain::install(station->keychain);
}

}  // namespace

BENCHMARK(session_requests_without_mutex)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(access_token_current)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(access_token_renewal_due)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Workstation made;
  station = &made;
  BENCHMARK(vault_write)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(5);
  if (std::getenv("CORVANTILE_BENCH_SECRET_SERVICE") != nullptr)
    BENCHMARK(vault_write)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(50)->Repetitions(5);
  std::printf("%d callers at once; every session and token request answered in 50 ms\n", callers);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double baseline = reporter.median["session_requests_without_mutex"];
  for (const char* name : {"access_token_current", "access_token_renewal_due"})
    if (reporter.median.count(name) && baseline > 0)
      std::printf("median %s: %.0f ms for %d callers, %.1f x the %d requests without the mutex (%.0f ms)\n", name,
                  reporter.median[name], callers, reporter.median[name] / baseline, callers, baseline);
  benchmark::Shutdown();
  station = nullptr;
}
