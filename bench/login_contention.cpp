// How long an unrelated command (current_user) waits while a sign-in checks
// its password. login checks the password between two holds of the store;
// the baseline holds the store for the whole check, as a sign-in run whole
// under the store would; and current_user with nothing else going on. A second group times the sign-in refusals: an
// unknown name, a locked account and a wrong password should cost alike.
//
//   build/bench/bench_login_contention --benchmark_repetitions=3
#include "commands/accounts.hpp"
#include "doors/gate.hpp"
#include "startup/database.hpp"
#include "shell/security_password.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string password = "phrase de passe du banc";

// A workstation with one signed-in account, in a database file.
struct Workstation {
  fs::path folder;
  std::unique_ptr<shell::AppState> state;
  std::string stored_hash;

  Workstation() {
    std::random_device random;
    folder = fs::temp_directory_path() / fmt::format("corvantile-bench-{}", random());
    fs::create_directories(folder);
    state = std::make_unique<shell::AppState>(startup::open_database((folder / "corvantile.sqlite").string()));
    commands::create_admin(*state, {"Alice", "Bernard", "admin", password});
    stored_hash = doors::locked(*state, [](shell::Store& store) {
      return *store.connection.query_optional_text("SELECT password_hash FROM users");
    });
  }
  ~Workstation() {
    state.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

Workstation& workstation() {
  static Workstation instance;
  return instance;
}

// Each iteration starts `contender` on another thread, lets it run 10 ms
// into its password check (which takes some 40 ms), then times one
// current_user: the time is that call's, start to answer.
template <class Contender>
void time_current_user(benchmark::State& bench, Contender contender) {
  shell::AppState& state = *workstation().state;
  commands::login(state, "admin", password);
  for (auto _ : bench) {
    std::atomic<bool> started{false};
    std::thread other([&] {
      started.store(true);
      contender(state);
    });
    while (!started.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto start = Clock::now();
    benchmark::DoNotOptimize(commands::current_user(state));
    bench.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    other.join();
  }
}

void BM_CurrentUserAlone(benchmark::State& bench) {
  time_current_user(bench, [](shell::AppState&) { std::this_thread::sleep_for(std::chrono::milliseconds(40)); });
}

void BM_CurrentUserDuringLogin(benchmark::State& bench) {
  time_current_user(bench, [](shell::AppState& state) { commands::login(state, "admin", password); });
}

void BM_CurrentUserDuringCheckHeldUnderStore(benchmark::State& bench) {
  time_current_user(bench, [](shell::AppState& state) {
    doors::locked(state, [](shell::Store&) {
      benchmark::DoNotOptimize(security::verify(password, workstation().stored_hash));
    });
  });
}

// Sign-in refusals of three kinds, the account's series reset between runs.
void time_refusal(benchmark::State& bench, const std::string& name, const std::string& typed, std::int64_t locked_until) {
  shell::AppState& state = *workstation().state;
  const auto reset = [&] {
    doors::locked(state, [&](shell::Store& store) {
      store.connection.execute("UPDATE users SET failed_attempts=0,locked_until=?1", locked_until);
    });
  };
  for (auto _ : bench) {
    bench.PauseTiming();
    reset();
    bench.ResumeTiming();
    try {
      commands::login(state, name, typed);
    } catch (const domain::AppError&) {
    }
  }
  doors::locked(state, [](shell::Store& store) {
    store.connection.execute("UPDATE users SET failed_attempts=0,locked_until=0");
  });
}

void BM_LoginRefusedUnknownName(benchmark::State& bench) { time_refusal(bench, "personne", password, 0); }
void BM_LoginRefusedLockedAccount(benchmark::State& bench) {
  time_refusal(bench, "admin", password, std::numeric_limits<std::int32_t>::max());
}
void BM_LoginRefusedWrongPassword(benchmark::State& bench) { time_refusal(bench, "admin", "mauvais mot de passe", 0); }
void BM_LoginAccepted(benchmark::State& bench) { time_refusal(bench, "admin", password, 0); }

}  // namespace

BENCHMARK(BM_CurrentUserAlone)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_CurrentUserDuringLogin)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_CurrentUserDuringCheckHeldUnderStore)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_LoginRefusedUnknownName)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoginRefusedLockedAccount)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoginRefusedWrongPassword)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoginAccepted)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
