// The store gate, the broken store, the idle limit, the rights checks and the
// session's own two commands.
#include "commands/accounts.hpp"
#include "account/guard.hpp"
#include "doors/gate.hpp"
#include "shell/security_session.hpp"
#include "tests/accounts/fixture.hpp"
#include "local_storage/write_gate.hpp"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

namespace session_test {

using accounts_testing::error_of;
using domain::AppError;
using domain::Role;
using domain::User;
using identity_protocol::DocumentaryRights;
using namespace std::chrono_literals;

const AppError session_locked = AppError::session("Session verrouillée. Connectez-vous pour continuer.");
const AppError paused = AppError::update_paused("Mise à jour en préparation. Les écritures sont temporairement suspendues.");

class Session : public accounts_testing::Workstation {
 protected:
  Session() {
    execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
            "VALUES ('u-1','Anne','Martin','amartin','x','admin','2024-01-01T00:00:00+00:00')");
  }
  // Opens a session directly, as sign-in does.
  void open(Role role, std::optional<DocumentaryRights> rights = std::nullopt, const std::string& id = "u-1") {
    state_.with_store("", [&](shell::Store& store) {
      store.session = shell::Session{User{id, "Anne", "Martin", "amartin", role, rights}, clock_->monotonic()};
    });
  }
  std::optional<AppError> check() {
    return error_of([&] { commands::current_user(state_); });
  }
};

TEST_F(Session, IdleForLessThan1800WholeSecondsItStaysOpenAndIsRefreshed) {
  open(Role::technician);
  clock_->advance(1799s);
  EXPECT_EQ(commands::current_user(state_).username, "amartin");
  clock_->advance(1799s + 999ms);  // 1799 whole seconds since the refresh
  EXPECT_EQ(check(), std::nullopt);
  clock_->advance(1800s);
  EXPECT_EQ(check(), session_locked);
  EXPECT_FALSE(has_session());
  EXPECT_EQ(check(), session_locked);
}

TEST_F(Session, RefusedWithoutASessionAndLeavesNothingBehind) {
  EXPECT_EQ(check(), session_locked);
  EXPECT_TRUE(audit_actions().empty());
}

TEST_F(Session, AnAdministratorActionRefusedKeepsTheSessionAndRefreshesIt) {
  open(Role::technician);
  clock_->advance(1000s);
  const auto refused = error_of([&] { state_.with_store("", [](shell::Store& s) { doors::require_admin(s); }); });
  EXPECT_EQ(refused, AppError::forbidden("Cette action est réservée aux administrateurs."));
  clock_->advance(1000s);
  EXPECT_EQ(check(), std::nullopt);
  open(Role::admin);
  EXPECT_EQ(state_.with_store("", [](shell::Store& s) { return doors::require_admin(s); }).role, Role::admin);
}

TEST_F(Session, DocumentaryAreasFollowTheRightsOrTheRolesDefaults) {
  const DocumentaryRights none{};
  const DocumentaryRights all{true, true, true, true};
  const DocumentaryRights only_ns1{false, true, false, false};
  struct Case {
    Role role;
    std::optional<DocumentaryRights> rights;
    std::string_view area;
    std::optional<std::string> refusal;  // without the common ending
  };
  const std::string references = "Accès aux référentiels non autorisé";
  const Case cases[] = {
      {Role::technician, std::nullopt, "procedures", std::nullopt},
      {Role::technician, std::nullopt, "ns1", std::nullopt},
      {Role::technician, std::nullopt, "references", references},
      {Role::technician, std::nullopt, "knowledge", "Accès à Z.O.R.V.I.N non autorisé"},
      {Role::reader, std::nullopt, "procedures", std::nullopt},
      {Role::reader, std::nullopt, "knowledge", "Accès à Z.O.R.V.I.N non autorisé"},
      {Role::admin, std::nullopt, "references", std::nullopt},
      {Role::admin, std::nullopt, "knowledge", std::nullopt},
      {Role::admin, std::nullopt, "procedures", std::nullopt},
      {Role::admin, std::nullopt, "ns1", std::nullopt},
      {Role::admin, none, "references", references},
      {Role::admin, none, "procedures", "Accès aux modes opératoires non autorisé"},
      {Role::admin, none, "ns1", "Catalogue NS1 non autorisé"},
      {Role::admin, none, "knowledge", "Accès à Z.O.R.V.I.N non autorisé"},
      {Role::reader, all, "knowledge", std::nullopt},
      {Role::reader, all, "references", std::nullopt},
      {Role::technician, only_ns1, "ns1", std::nullopt},
      {Role::technician, only_ns1, "procedures", "Accès aux modes opératoires non autorisé"},
      {Role::admin, std::nullopt, "NS1", references},
      {Role::admin, all, "maps", references},
      {Role::admin, all, "", references},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.area) + " for " + std::string(common::spelling(c.role)) +
                 (c.rights ? " with rights" : " without rights"));
    open(c.role, c.rights);
    const auto refused = error_of([&] {
      const User user = state_.with_store("", [&](shell::Store& s) { return security::require_documentary(s, c.area); });
      EXPECT_EQ(user.role, c.role);
    });
    if (c.refusal)
      EXPECT_EQ(refused, AppError::forbidden(*c.refusal + " : demandez-le à votre administrateur"));
    else
      EXPECT_EQ(refused, std::nullopt);
  }
  state_.with_store("", [](shell::Store& s) { s.session.reset(); });
  EXPECT_EQ(error_of([&] { state_.with_store("", [](shell::Store& s) { security::require_documentary(s, "ns1"); }); }),
            session_locked);
}

TEST_F(Session, LockSessionEndsItWithAnEventAndLocksTheCentralAccount) {
  open(Role::technician);
  const auto epoch = account::session_epoch();
  commands::lock_session(state_);
  EXPECT_FALSE(has_session());
  EXPECT_EQ(audit_actions(), std::vector<std::string>{"session_locked"});
  EXPECT_EQ(text("SELECT user_id||' '||entity_type||' '||entity_id FROM audit_events"), "u-1 user u-1");
  EXPECT_EQ(check(), session_locked);

  // Without a session: no event, the central lock all the same.
  commands::lock_session(state_);
  EXPECT_EQ(audit_actions().size(), 1u);
  EXPECT_EQ(account::session_epoch(), epoch + 2);
}

TEST_F(Session, AFailedLockEventStillEndsTheSession) {
  open(Role::technician, std::nullopt, "u-2");  // no row: the event's foreign key fails
  EXPECT_EQ(error_of([&] { commands::lock_session(state_); }),
            AppError::storage("Impossible d’effectuer cette opération. Réessayez."));
  EXPECT_FALSE(has_session());
}

TEST_F(Session, ThePauseStopsTheGateBeforeTheCentralGuardButNotTheLock) {
  open(Role::technician);
  cloud::set_up_guard(true);
  {
    const auto pause = local_storage::write_gate::Pause::begin();
    EXPECT_EQ(check(), paused);  // the guard would have answered Session
    EXPECT_TRUE(has_session());
    commands::lock_session(state_);
    EXPECT_FALSE(has_session());
  }
  EXPECT_EQ(check(), AppError::session(
                         "Accès central verrouillé, révoqué ou autorisation hors ligne expirée. Données conservées."));
}

// A pause begun while a command waits for the store stops that command.
TEST_F(Session, APauseBegunWhileWaitingForTheStoreIsSeenOnceItIsHeld) {
  open(Role::technician);
  std::promise<void> holding;
  std::promise<void> release;
  std::thread holder([&] {
    state_.with_store("", [&](shell::Store&) {
      holding.set_value();
      release.get_future().wait();
    });
  });
  holding.get_future().wait();
  auto waiting = std::async(std::launch::async, [&] { return check(); });
  // The waiting command has passed the first look at the flag once it blocks
  // on the store; there is no way to see that from here but to give it time.
  std::this_thread::sleep_for(50ms);
  std::optional<local_storage::write_gate::Pause> pause(local_storage::write_gate::Pause::begin());
  release.set_value();
  holder.join();
  EXPECT_EQ(waiting.get(), paused);
  pause.reset();
  EXPECT_EQ(check(), std::nullopt);
}

TEST_F(Session, TwoCommandsAtOnceAreServedOneAfterTheOther) {
  open(Role::technician);
  std::latch start(2);
  auto call = [&] {
    start.arrive_and_wait();
    for (int i = 0; i < 200; ++i) commands::current_user(state_);
  };
  auto first = std::async(std::launch::async, call);
  auto second = std::async(std::launch::async, call);
  EXPECT_NO_THROW(first.get());
  EXPECT_NO_THROW(second.get());
}

TEST_F(Session, AFaultWhileHoldingTheStoreBreaksItForGood) {
  open(Role::admin);
  // Refusals and database errors are answers, not faults.
  EXPECT_EQ(error_of([&] { doors::locked(state_, [](shell::Store& s) { s.connection.execute("SELECT * FROM nowhere"); }); }),
            AppError::storage("Impossible d’effectuer cette opération. Réessayez."));
  EXPECT_EQ(error_of([&] { doors::locked(state_, [](shell::Store&) { throw AppError::validation("non"); }); }),
            AppError::validation("non"));
  EXPECT_EQ(check(), std::nullopt);

  EXPECT_THROW(doors::locked(state_, [](shell::Store&) { throw std::logic_error("fault"); }), std::logic_error);
  const AppError broken = AppError::storage("Service local indisponible.");
  EXPECT_EQ(check(), broken);
  EXPECT_EQ(error_of([&] { commands::list_users(state_); }), broken);
  EXPECT_EQ(error_of([&] { commands::audit_history(state_); }), broken);
  EXPECT_EQ(error_of([&] { commands::lock_session(state_); }), AppError::storage("Session indisponible"));
  EXPECT_EQ(error_of([&] { commands::bootstrap(state_); }), AppError::storage("Service local indisponible"));
  EXPECT_EQ(check(), broken);
}

}  // namespace session_test
