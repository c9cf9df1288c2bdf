// The one rule for closing the window and exiting, over the process-wide
// facts it reads: a live bench session, the central account, the
// confirmation of the recovery drafts.
#include "app/exit_rules.hpp"
#include "account/guard.hpp"
#include "cloud/cloud.hpp"
#include "cloud/recovery.hpp"
#include "decharges_batterie/banc_serie.hpp"
#include "shell/app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace exit_rules_test {

void set_bench(bool running) {
  decharges_batterie::banc_serie::testing::pretend_running(running);
}

TEST(ExitRules, TheBenchFirstThenTheRecoveryDraftsHoldTheExitBack) {
  shell::App app(1, 1);
  std::vector<std::string> events;
  app.route([&](std::string_view event, std::string_view payload) { events.push_back(fmt::format("{} {}", event, payload)); },
            {});
  cloud::recovery::EXIT_REQUESTED = false;
  cloud::recovery::EXIT_CONFIRMED = false;

  struct Case {
    bool bench;
    bool central;
    bool confirmed;
    bool held;
    const char* event;  // sent to the page, or null
  };
  const Case cases[] = {
      {false, false, false, false, nullptr},
      {true, false, false, true, "battery-live:close-requested null"},
      {true, true, false, true, "battery-live:close-requested null"},  // the bench is asked first
      {false, true, false, true, "cloud-recovery-before-exit null"},
      {false, true, false, true, "cloud-recovery-before-exit null"},   // every request asks again
      {true, true, true, true, "battery-live:close-requested null"},   // a confirmation does not pass the bench
      {false, true, true, false, nullptr},
  };
  for (const Case& c : cases) {
    set_bench(c.bench);
    cloud::set_up_guard(c.central);
    cloud::recovery::EXIT_CONFIRMED = c.confirmed;
    events.clear();
    EXPECT_EQ(app::hold_exit(app), c.held) << c.bench << c.central << c.confirmed;
    EXPECT_EQ(events, c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{})
        << c.bench << c.central << c.confirmed;
  }
  EXPECT_TRUE(cloud::recovery::EXIT_REQUESTED);
  set_bench(false);
  cloud::set_up_guard(false);
  cloud::recovery::EXIT_REQUESTED = false;
  cloud::recovery::EXIT_CONFIRMED = false;
}

// An exit asked by a signal is never held for long: the bench session is
// ended, and in central mode the page gets its event and a grace to confirm,
// after which the exit goes ahead as confirmed.
TEST(SignalledExit, EndsTheBenchAndGivesThePageABoundedTime) {
  using namespace std::chrono_literals;
  shell::App app(1, 1);
  std::mutex mutex;
  std::vector<std::string> seen;  // events and exits, in order
  const auto record = [&](std::string what) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(what));
  };
  const auto seen_now = [&] {
    std::lock_guard lock(mutex);
    return seen;
  };
  app.route([&](std::string_view event, std::string_view) { record(std::string(event)); },
            [&](int code) { record(fmt::format("exit {} from the page", code)); });
  const auto reset = [&](bool bench, bool central) {
    set_bench(bench);
    cloud::set_up_guard(central);
    cloud::recovery::EXIT_REQUESTED = false;
    cloud::recovery::EXIT_CONFIRMED = false;
    std::lock_guard lock(mutex);
    seen.clear();
  };
  const auto exit = [&](int code) { record(fmt::format("exit {}", code)); };

  // Local mode, with or without a bench reading: at once.
  for (const bool bench : {false, true}) {
    reset(bench, false);
    app::SignalledExit signalled(app, exit, 100ms);
    signalled();
    EXPECT_EQ(seen_now(), std::vector<std::string>{"exit 0"}) << bench;
    EXPECT_FALSE(decharges_batterie::banc_serie::active());
    EXPECT_FALSE(app::hold_exit(app));
  }

  // Central mode, nobody confirms: the exit goes ahead after the grace, confirmed.
  reset(true, true);
  {
    app::SignalledExit signalled(app, exit, 200ms);
    const auto sent = std::chrono::steady_clock::now();
    signalled();
    signalled();  // asks again, within the same time
    EXPECT_EQ(seen_now(), (std::vector<std::string>{"cloud-recovery-before-exit", "cloud-recovery-before-exit"}));
    while (seen_now().size() < 3 && std::chrono::steady_clock::now() - sent < 5s) std::this_thread::sleep_for(10ms);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 200ms);
    EXPECT_EQ(seen_now().back(), "exit 0");
    EXPECT_TRUE(cloud::recovery::EXIT_CONFIRMED);
    EXPECT_FALSE(app::hold_exit(app)) << "the host's own rule lets it go";
  }

  // Central mode, the page confirms in time: its exit alone.
  reset(false, true);
  {
    app::SignalledExit signalled(app, exit, 300ms);
    signalled();
    cloud::recovery::confirm_exit(app);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(seen_now(), (std::vector<std::string>{"cloud-recovery-before-exit", "exit 0 from the page"}));
  }

  // Ended while it waits (the host stopped otherwise): no exit from it.
  reset(false, true);
  {
    app::SignalledExit signalled(app, exit, 10s);
    signalled();
  }
  EXPECT_EQ(seen_now(), std::vector<std::string>{"cloud-recovery-before-exit"});
  reset(false, false);
}

}  // namespace exit_rules_test
