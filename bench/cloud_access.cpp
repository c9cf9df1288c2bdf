// The cost of the vault mutex on central calls: 20 callers of
// cloud::access_token at once against the doubles answering each request in
// 50 ms, with no renewal due and with one due, against the baseline of 20
// session requests sent at once without the mutex; then the keychain write
// of the vault (save_vault) on the in-memory backend and, when a Secret
// Service answers (run under dbus-run-session with gnome-keyring-daemon
// unlocked, CORVANTILE_BENCH_SECRET_SERVICE=1), through gnome-keyring.
//   build/bench/bench_cloud_access --benchmark_repetitions=5
#include "median_reporter.hpp"

#include "central_workstation.hpp"
#include "cloud/access.hpp"
#include "account/guard_state.hpp"
#include "cloud/vault.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr int callers = 20;

// Both delay rules are set in the constructor, so the doubles are already slowed before a
// benchmark sends its first request.
struct Workstation : bench_central::Workstation {
  Workstation() : bench_central::Workstation("bench-cloud-access") {
    for (const char* path : {"/v1/session", "/realms/corvantile/protocol/openid-connect/token"})
      doubles.control({{"op", "rule"}, {"path", path}, {"delay_ms", 50}, {"times", -1}});
  }
  cloud::Cloud& central() { return *app.states().find<cloud::Cloud>(); }
  // Moves the expiry of the access token to the present under the vault mutex, so the next
  // access_token call finds a renewal due.
  void make_due() {
    std::lock_guard lock(central().vault().mutex);
    central().vault().vault->access_expires = account::wall_now();
  }
};

// Benchmark functions receive only a State, so they reach the workstation through this pointer. It
// does not own the object, which lives in main, and it must be set before the benchmarks run.
Workstation* station = nullptr;

// One iteration lasts from starting the first thread until the slowest has been joined, so thread
// creation is part of the figure. Each thread gets its own copy of call.
template <class Call>
void all_at_once(benchmark::State& state, Call call) {
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) threads.emplace_back(call);
    for (auto& thread : threads) thread.join();
  }
}

void session_requests_without_mutex(benchmark::State& state) {
  // Copied before the threads start, so the requests read an unchanging local vault and need no
  // lock.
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

// Repeats the loop of all_at_once because the token has to be made due again before each round,
// with the timer stopped. The previous round's threads are joined by then.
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

// Argument 0 writes to the workstation's own keychain, 1 installs a null one to select the Secret
// Service.
void vault_write(benchmark::State& state) {
  const bool secret_service = state.range(0) == 1;
  platform::keychain::install(secret_service ? nullptr : station->keychain);
  const auto vault = *station->central().vault().vault;
  const std::string account = cloud::vault_id(station->config, vault.subject);
  for (auto _ : state) cloud::save_vault(account, vault);
  // Puts the workstation's keychain back, so whatever runs next does not depend on the argument
  // used here.
  platform::keychain::install(station->keychain);
}

}  // namespace

// Wall time is needed because the benchmark thread mostly waits in join, which uses hardly any CPU
// time.
BENCHMARK(session_requests_without_mutex)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(access_token_current)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(access_token_renewal_due)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Workstation made;
  station = &made;
  BENCHMARK(vault_write)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(5);
  // The presence of the variable decides, not its value.
  if (std::getenv("CORVANTILE_BENCH_SECRET_SERVICE") != nullptr)
    BENCHMARK(vault_write)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(50)->Repetitions(5);
  std::printf("%d callers at once; every session and token request answered in 50 ms\n", callers);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A name filter can leave the baseline out, hence the check for a value above zero before
  // dividing. With a 50 ms baseline, 20 calls answered strictly one after another would take about
  // 1000 ms and print 20.0 x, while fully overlapping calls would print about 1.0 x.
  const double baseline = reporter.median["session_requests_without_mutex"];
  for (const char* name : {"access_token_current", "access_token_renewal_due"})
    if (reporter.median.count(name) && baseline > 0)
      std::printf("median %s: %.0f ms for %d callers, %.1f x the %d requests without the mutex (%.0f ms)\n", name,
                  reporter.median[name], callers, reporter.median[name] / baseline, callers, baseline);
  benchmark::Shutdown();
  station = nullptr;
}
