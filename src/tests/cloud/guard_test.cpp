// The write guard in each of its states: before activation, active, locked
// by account::lock, revoked, expired, and with the wall clock set back against
// the highest time seen or the monotonic estimate; the update pause before
// everything; the epoch and activation's comparison; the revocation marker;
// cloud_cancel through the registry.
#include "cloud/cloud.hpp"
#include "account/guard_state.hpp"
#include "cloud/authority.hpp"
#include "commands/all.hpp"
#include "startup/database.hpp"
#include "domain/app_error.hpp"
#include "platform/keychain.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/registry.hpp"
#include "tests/database/fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"
#include "local_storage/write_gate.hpp"

#include <gtest/gtest.h>

namespace guard_test {

using domain::AppError;
using domain::ErrorKind;
using Steady = std::chrono::steady_clock;

// Clocks the test sets by hand.
std::atomic<std::int64_t> wall{1'800'000'000};
// Moved separately from `wall`, so a test can make the two clocks disagree about how much time has
// passed.
std::atomic<std::int64_t> uptime{1000};  // seconds
std::int64_t fake_wall() { return wall.load(); }
Steady::time_point fake_monotonic() { return Steady::time_point(std::chrono::seconds(uptime.load())); }

// Runs the guard once and turns its AppError into a value, with nullopt for a pass. The call is
// not a pure read: a passing check can raise `highest_seen` and a refusing one can zero
// `access_until`, so the number and order of these calls matter within a test.
std::optional<AppError> refusal() {
  try {
    account::guard();
  } catch (const AppError& error) {
    return error;
  }
  return std::nullopt;
}

const AppError locked = AppError::session(std::string(account::locked_message));

class WriteGuard : public ::testing::Test {
 protected:
  // The clocks, the guard and its mode are process-wide. Each test therefore starts again from the
  // same instant, in central mode.
  WriteGuard() {
    wall = 1'800'000'000;
    uptime = 1000;
    account::testing::set_clocks(&fake_wall, &fake_monotonic);
    cloud::set_up_guard(true);
  }
  ~WriteGuard() override {
    account::testing::set_clocks(nullptr, nullptr);
    cloud::set_up_guard(false);
  }
  // Activates a profile whose permit ends `valid_for` seconds from now.
  void activate(std::int64_t valid_for = 3600, std::int64_t observed = 0) {
    // Passing the epoch as it is now makes activation's comparison succeed. A failed ASSERT here
    // returns from this helper only, and the calling test goes on.
    ASSERT_TRUE(account::open_session({"/profiles/p", "ns:subject", wall + valid_for, observed}, account::EPOCH.load()));
  }
  std::int64_t access_until() const {
    return account::GUARD.read([](const account::Guard& g) { return g.access_until; });
  }
};

TEST_F(WriteGuard, BeforeActivationCentralModeRefusesAndLocalModePasses) {
  EXPECT_EQ(refusal(), locked);
  cloud::set_up_guard(false);
  EXPECT_EQ(refusal(), std::nullopt);
}

TEST_F(WriteGuard, AnActiveSessionPassesUntilItsPermitEnds) {
  activate(100);
  EXPECT_EQ(refusal(), std::nullopt);
  // With T as the start, the permit ends at T+100: T+99 still passes and T+100 is refused, so the
  // end is exclusive.
  wall += 99;
  EXPECT_EQ(refusal(), std::nullopt);
  EXPECT_EQ(account::GUARD.read([](const account::Guard& g) { return g.highest_seen; }), wall.load());
  wall += 1;
  EXPECT_EQ(refusal(), locked) << "at access_until exactly";
  EXPECT_EQ(access_until(), 0);
  // T+50 lies inside the original permit and at most 50 s behind the highest time seen, so neither
  // limit would refuse it. What refuses is the `access_until` that the previous check set to 0.
  wall -= 50;
  EXPECT_EQ(refusal(), locked) << "once refused, only a new activation opens writes";
  activate(100);
  EXPECT_EQ(refusal(), std::nullopt);
}

TEST_F(WriteGuard, AClockSetBackMoreThan60SecondsRefuses) {
  struct Case {
    const char* what;
    std::int64_t wall_move;    // after a passing check at the start
    std::int64_t uptime_move;  // monotonic seconds meanwhile
    bool passes;
  };
  // The estimate is the starting wall time plus the monotonic seconds elapsed. With 100 s elapsed
  // it is T+100: a wall clock at T+40 is 60 s behind and passes, one at T+39 is 61 s behind and is
  // refused.
  const Case cases[] = {
      {"60 s behind the highest time seen", -60, 0, true},
      {"61 s behind the highest time seen", -61, 0, false},
      {"60 s behind the monotonic estimate", 40, 100, true},
      {"61 s behind the monotonic estimate", 39, 100, false},
      {"ahead of both", 500, 10, true},
  };
  for (const Case& c : cases) {
    wall = 1'800'000'000;
    uptime = 1000;
    activate();
    // Shows that the session was open, so that a refusal further down can only come from the clock
    // moves.
    ASSERT_EQ(refusal(), std::nullopt) << c.what;
    wall += c.wall_move;
    uptime += c.uptime_move;
    EXPECT_EQ(refusal().has_value(), !c.passes) << c.what;
  }
  // The vault's observed time seeds the highest time seen.
  wall = 1'800'000'000;
  activate(3600, wall + 61);
  EXPECT_EQ(refusal(), locked) << "observed 61 s ahead of the wall clock";
}

TEST_F(WriteGuard, TheUpdatePauseComesFirstInBothModes) {
  activate(100);
  // The first pass runs in the fixture's central mode. The call at the end of the body switches to
  // local mode for the second pass.
  for (const bool central : {true, false}) {
    local_storage::write_gate::PAUSED = true;
    const auto paused = refusal();
    // Cleared before the assertions, because a failing ASSERT returns from the test and would
    // leave the process-wide pause on for the tests after it.
    local_storage::write_gate::PAUSED = false;
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->kind(), ErrorKind::UpdatePaused);
    EXPECT_EQ(paused->message(), "Mise à jour en préparation. Les écritures sont temporairement suspendues.");
    if (central) {
      // A session refusal sets `access_until` to 0, so a value other than 0 shows that the pause
      // was decided before the session was looked at.
      EXPECT_NE(access_until(), 0) << "the central state is not touched";
    }
    cloud::set_up_guard(false);
  }
}

TEST_F(WriteGuard, LockAndRevocationRefuseAndMoveTheEpoch) {
  activate();
  const std::uint64_t before = account::EPOCH.load();
  // The second call finds the session already locked and still moves the epoch: each lock counts,
  // whatever the state it finds.
  account::lock();
  account::lock();
  EXPECT_EQ(account::EPOCH.load(), before + 2);
  EXPECT_EQ(refusal(), locked);
  const auto state = account::GUARD.read([](const account::Guard& g) { return std::pair(g.profile, g.identity); });
  EXPECT_EQ(state.first, std::nullopt);
  EXPECT_EQ(state.second, "ns:subject") << "the identity stays for the revocation marker";

  // An activation that read the epoch before the lock is dropped.
  EXPECT_FALSE(account::open_session({"/profiles/p", "ns:subject", wall + 100, 0}, before));
  EXPECT_EQ(refusal(), locked);

  activate();
  // The permit and the clocks are still good here, so the flag alone causes the refusal.
  account::GUARD.write([](account::Guard& g) { g.revocation_known = true; });
  EXPECT_EQ(refusal(), locked);
  activate();
  EXPECT_EQ(refusal(), std::nullopt) << "an activation clears the revocation flag";
}

TEST_F(WriteGuard, LockWorksBeforeTheGuardIsSetUpAndInLocalMode) {
  // The constructor chose central mode, so this goes back to local mode. There a lock still moves
  // the epoch, while writes go on passing.
  cloud::set_up_guard(false);
  const std::uint64_t before = account::EPOCH.load();
  account::lock();
  EXPECT_EQ(account::EPOCH.load(), before + 1);
  EXPECT_EQ(refusal(), std::nullopt);
}

TEST_F(WriteGuard, TheRevocationMarkerIsAnyItemUnderItsName) {
  auto keychain = std::make_shared<platform::keychain::MemoryBackend>();
  platform::keychain::install(keychain);
  database_testing::TempFolder folder;
  // The result stays named until the end of the test, and the service name is read only after this
  // call.
  const auto held = cloud::init(folder.path(), false);
  const std::string service = *cloud::vault_service();
  EXPECT_FALSE(cloud::denied("ns:subject"));
  // Presence decides and the content is not looked at, so even an empty item counts as a
  // revocation.
  for (const std::string content : {"revoked", "", "anything else"}) {
    keychain->write(service, "denied:ns:subject", std::span(reinterpret_cast<const std::uint8_t*>(content.data()),
                                                             content.size()));
    EXPECT_TRUE(cloud::denied("ns:subject")) << content;
  }
  EXPECT_FALSE(cloud::denied("ns:other"));
  // A keychain that cannot be read must throw. Answering false would present an unknown state as
  // "not revoked".
  keychain->fail(true);
  try {
    cloud::denied("ns:subject");
    ADD_FAILURE() << "a locked keychain answered";
  } catch (const AppError& error) {
    EXPECT_EQ(error, AppError::storage(std::string(account::io_error_message)));
  }
  platform::keychain::install(nullptr);
}

TEST_F(WriteGuard, CloudCancelMovesTheEpochAndAnswersNull) {
  shell::App app(1, 1);
  app.states().manage(std::make_shared<shell::AppState>(startup::open_database(":memory:")));
  shell::Registry registry(app);
  commands::register_all(registry);
  const std::uint64_t before = account::EPOCH.load();
  const auto outcome = shell::testing::call(registry, "cloud_cancel", "{}");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->answer.json, "null");
  // Exactly one move per cancel. A sign-in that waits compares epochs, so this move is what ends
  // its wait.
  EXPECT_EQ(account::EPOCH.load(), before + 1);
}

}  // namespace guard_test
