// The start-up facts, answered whatever the session and the pause, and the
// audit history of the administrator.
#include "commands/accounts.hpp"
#include "tests/accounts/fixture.hpp"
#include "local_storage/write_gate.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace facts_test {

using accounts_testing::error_of;
using commands::Bootstrap;
using domain::AppError;

class Facts : public accounts_testing::Workstation {
 protected:
  // Leaves one "admin_created" event in the trail, which the counts below include. Call it once
  // per test, since a second first administrator is refused.
  void sign_in_admin() {
    commands::create_admin(state_, {"Alice", "Bernard", "admin", "phrase de passe admin"});
  }
  // `count` events one second apart after the trail's own, the newest last.
  void add_events(int count) {
    // Event i falls at minute i / 60 and second i % 60, so number 149 is at 00:02:29. The year
    // 2999 keeps these events after the one written on creating the administrator. The times stay
    // valid up to 3600 events.
    for (int i = 0; i < count; ++i)
      execute(fmt::format("INSERT INTO audit_events (id,action,entity_type,created_at) "
                          "VALUES ('e-{0}','fiche_anomalie.save','fiche_anomalie','2999-01-01T00:{1:02}:{2:02}+00:00')",
                          i, i / 60, i % 60));
  }
};

TEST_F(Facts, BootstrapAnswersBeforeSignInAndDuringThePause) {
  // Setup is needed because the users table is still empty.
  EXPECT_EQ(commands::bootstrap(state_), (Bootstrap{"legacy-migration", true, "1.0.3", 60}));
  EXPECT_EQ(common::to_text(commands::bootstrap(state_)),
            R"({"mode":"legacy-migration","needsSetup":true,"version":"1.0.3","schemaVersion":60})");
  sign_in_admin();
  commands::lock_session(state_);
  // Bootstrap is asked with the session locked and the pause begun, and must still answer.
  const auto pause = local_storage::write_gate::Pause::begin();
  EXPECT_EQ(commands::bootstrap(state_), (Bootstrap{"legacy-migration", false, "1.0.3", 60}));
  // The session is locked as well, so this refusal shows that the pause is checked before the
  // session.
  EXPECT_EQ(error_of([&] { commands::audit_history(state_); }),
            AppError::update_paused("Mise à jour en préparation. Les écritures sont temporairement suspendues."));
}

TEST_F(Facts, BootstrapTellsTheCentralModeAndAnySchemaVersion) {
  cloud::set_up_guard(true);
  EXPECT_EQ(commands::bootstrap(state_).mode, "cloud");
  // A remote author's row is enough to end the setup, just as it closes the creation of the first
  // administrator.
  add_remote_author("a1b2c3", "Claire Petit");
  EXPECT_FALSE(commands::bootstrap(state_).needs_setup);
  // With no migration recorded the version is 0 and not an error.
  execute("DELETE FROM schema_migrations");
  EXPECT_EQ(commands::bootstrap(state_).schema_version, 0);
}

TEST_F(Facts, TheHistoryAnswersTheNewestHundredEvents) {
  sign_in_admin();
  // With the administrator's own event the trail holds 151, more than the history returns.
  add_events(150);
  const auto history = commands::audit_history(state_);
  ASSERT_EQ(history.size(), 100u);
  EXPECT_EQ(history.front(), (commands::AuditEvent{"e-149", "fiche_anomalie.save", "2999-01-01T00:02:29+00:00"}));
  // The newest hundred run from 149 down to 50, both included.
  EXPECT_EQ(history.back().id, "e-50");
  EXPECT_EQ(common::to_text(history.front()),
            R"({"id":"e-149","action":"fiche_anomalie.save","createdAt":"2999-01-01T00:02:29+00:00"})");
}

TEST_F(Facts, AShortHistoryComesWholeNewestFirst) {
  sign_in_admin();
  add_events(3);
  std::vector<std::string> actions;
  for (const auto& event : commands::audit_history(state_)) actions.push_back(event.id + " " + event.action);
  // Stops here on a wrong count, since the lines below read the first three entries and the
  // fourth.
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_EQ(std::vector(actions.begin(), actions.begin() + 3),
            (std::vector<std::string>{"e-2 fiche_anomalie.save", "e-1 fiche_anomalie.save", "e-0 fiche_anomalie.save"}));
  // The id of this event is generated, so only the action at the end is compared.
  EXPECT_TRUE(actions[3].ends_with(" admin_created"));
}

TEST_F(Facts, TheHistoryIsTheAdministratorsOnly) {
  EXPECT_EQ(error_of([&] { commands::audit_history(state_); }),
            AppError::session("Session verrouillée. Connectez-vous pour continuer."));
  sign_in_admin();
  commands::create_user(state_, {"Jean", "Dupont", "jdupont", "phrase de passe jean", domain::Role::technician, "", ""});
  commands::login(state_, "jdupont", "phrase de passe jean");
  // The history has its own wording for this refusal, different from that of the account commands.
  EXPECT_EQ(error_of([&] { commands::audit_history(state_); }), AppError::forbidden("Réservé à l’administrateur."));
}

}  // namespace facts_test
