// The one rule for closing the window and exiting, over the process-wide
// facts it reads: a live bench session, the central account, the
// confirmation of the recovery drafts.
#include "app/exit_rules.hpp"
#include "cloud/guard.hpp"
#include "cloud/recovery.hpp"
#include "commands/banc_serie.hpp"
#include "shell/app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace exit_rules_test {

void set_bench(bool running) {
  auto& bench = commands::banc_serie::live_bench();
  std::lock_guard lock(bench.mutex);
  bench.session = running;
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

}  // namespace exit_rules_test
