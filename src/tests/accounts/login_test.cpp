// Sign-in: the one refusal, the failure series and its 300-second lock, the
// session it opens, and what it does when the account changes while the
// password is being checked outside the store.
#include "commands/accounts.hpp"
#include "shell/security_password.hpp"
#include "tests/accounts/fixture.hpp"

#include <gtest/gtest.h>

namespace accounts_login_test {

using accounts_testing::error_of;
using domain::AppError;
using users::Failures;

// The same answer is expected for a wrong password, an unknown name, an archived account and a
// locked one, so the caller cannot tell them apart.
const AppError refused = AppError::authentication(
    "Connexion refusée. Vérifiez vos identifiants. Après cinq échecs, attendez cinq minutes avant de réessayer.");

class Login : public accounts_testing::Workstation {
 protected:
  // The base class is built first, so the store is ready when the account is inserted. Inserting
  // it directly leaves the audit trail empty at the start of each test.
  Login() : id_(add_account("amartin", password_)) {}

  std::optional<AppError> login(const std::string& name, const std::string& password) {
    return error_of([&] { commands::login(state_, name, password); });
  }
  // Expects the refusal each time but not that the count rises, since attempts made during a lock
  // are not counted.
  void fail(int times) {
    for (int i = 0; i < times; ++i) EXPECT_EQ(login("amartin", "mauvais mot de passe"), refused);
  }
  void expect_failures(std::int64_t count, std::int64_t locked_until) {
    const Failures failures = failures_of("amartin");
    EXPECT_EQ(failures.failed_attempts, count);
    EXPECT_EQ(failures.locked_until, locked_until);
  }

  // Must stay declared before the id, whose initialiser uses it to create the account.
  const std::string password_ = "phrase de passe longue";
  const std::string id_;
};

TEST_F(Login, TheRightPasswordOpensTheSessionAndEndsTheSeries) {
  add_account("bdurand", "une autre phrase de passe", "admin", "Durand", "Bruno");
  commands::login(state_, "bdurand", "une autre phrase de passe");
  // One short of the limit, so the count is 4 and no lock is set.
  fail(4);
  expect_failures(4, 0);
  const domain::User user = commands::login(state_, "amartin", password_);
  EXPECT_EQ(user, (domain::User{id_, "Anne", "Martin", "amartin", domain::Role::technician, std::nullopt}));
  expect_failures(0, 0);
  EXPECT_EQ(commands::current_user(state_), user);  // the session of bdurand is replaced
  EXPECT_EQ(audit_actions(),
            (std::vector<std::string>{"login", "login_failed", "login_failed", "login_failed", "login_failed", "login"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_events WHERE user_id='" + id_ + "' AND entity_id='" + id_ +
                   "' AND entity_type='user'"),
            5);
}

TEST_F(Login, TheFifthFailureLocksForExactly300Seconds) {
  const std::int64_t start = clock_->unix_now();
  fail(5);
  expect_failures(5, start + 300);
  // Kept to show that attempts during the lock leave no event.
  const auto written = audit_actions().size();
  clock_->advance_unix(299);
  // One second before the end even the right password is refused.
  EXPECT_EQ(login("amartin", password_), refused);
  EXPECT_EQ(login("amartin", "mauvais mot de passe"), refused);
  expect_failures(5, start + 300);
  EXPECT_EQ(audit_actions().size(), written);
  EXPECT_FALSE(has_session());
  // At exactly 300 seconds the lock no longer holds.
  clock_->advance_unix(1);
  EXPECT_EQ(login("amartin", password_), std::nullopt);
  expect_failures(0, 0);
}

TEST_F(Login, AFailureAfterALockRanOutStartsANewSeries) {
  const std::int64_t start = clock_->unix_now();
  fail(5);
  clock_->advance_unix(400);
  // The stored count was 5 but its lock has ended, so this failure counts as the first of a new
  // series. It takes four more to lock again, at 400 seconds after the start, and that lock ends
  // 300 later.
  fail(1);
  expect_failures(1, 0);
  fail(3);
  expect_failures(4, 0);
  fail(1);
  expect_failures(5, start + 400 + 300);
}

// Failures do not expire with time. Only the last one, four days after the first, sets the start
// of the lock.
TEST_F(Login, FailuresSpreadOverDaysStillAddUp) {
  const std::int64_t start = clock_->unix_now();
  for (int day = 0; day < 5; ++day) {
    clock_->set_unix(start + day * 86400);
    fail(1);
  }
  expect_failures(5, start + 4 * 86400 + 300);
}

TEST_F(Login, NamesMatchTrimmedAndWithoutRegardToAsciiCaseOnly) {
  add_account("élodie", "phrase de passe élodie");
  // The archived account gets the same password hash as amartin, so its refusal below can only
  // come from being archived.
  execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at,archived_at) "
          "SELECT 'id-old',first_name,last_name,'ancien',password_hash,role,created_at,'2024-06-01' FROM users "
          "WHERE username='amartin'");
  struct Case {
    std::string name;
    std::string password;
    bool signs_in;
  };
  // Trimming covers Unicode spaces such as U+3000 as well as tabs, but a space inside the name
  // remains. Case is ignored for ASCII letters only, so "AMartin" matches and "Élodie" does not
  // match "élodie".
  const Case cases[] = {
      {" amartin ", password_, true},
      {"\u3000AMartin\t", password_, true},
      {"élodie", "phrase de passe élodie", true},
      {"Élodie", "phrase de passe élodie", false},
      {"ÉLODIE", "phrase de passe élodie", false},
      {"a martin", password_, false},
      {"inconnu", password_, false},
      {"ancien", password_, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(login(c.name, c.password), c.signs_in ? std::nullopt : std::optional(refused));
  }
  // Only the existing accounts' own events: unknown and archived names write nothing.
  EXPECT_EQ(audit_actions(), (std::vector<std::string>{"login", "login", "login"}));
  EXPECT_EQ(failures_of("ancien").failed_attempts, 0);
}

TEST_F(Login, ThePasswordIsCheckedExactlyAsTyped) {
  const std::string long_password(1025, 'a');
  // The last password has 1025 bytes, one over the maximum allowed when a password is set. Like
  // the other three it is refused as a plain failure, and all four are counted.
  const std::string cases[] = {password_ + " ", " " + password_, "Phrase de passe longue", long_password};
  for (const std::string& wrong : cases) EXPECT_EQ(login("amartin", wrong), refused) << wrong.size();
  expect_failures(4, 0);
}

TEST_F(Login, AccountsWithoutAPasswordNeverSignInAndCanBeLocked) {
  add_remote_author("a1b2c3", "Claire Petit");
  // The text typed is exactly what the password column holds for such a row. It must not match,
  // yet each attempt counts and the fifth sets the lock.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login("a1b2c3", "cloud-login-disabled"), refused);
  EXPECT_EQ(failures_of("a1b2c3").failed_attempts, 5);
  EXPECT_GT(failures_of("a1b2c3").locked_until, 0);
}

TEST_F(Login, RefusedWhileTheCentralAccountIsEnabled) {
  cloud::set_up_guard(true);
  EXPECT_EQ(login("amartin", password_),
            AppError::session("Commande locale historique indisponible dans le parcours central."));
  // The right password was given, and still neither a success nor a failure is recorded.
  EXPECT_TRUE(audit_actions().empty());
}

// The password is checked without holding the store; what happened to the
// account meanwhile decides, as if the sign-in had run whole afterwards.
TEST_F(Login, AChangeMadeWhileThePasswordIsCheckedIsTakenIntoAccount) {
  const std::string other_hash = security::hash("nouvelle phrase de passe");
  // Describes one change slipped in during a sign-in: the SQL to run, the password typed, the
  // expected answer, and the count and lock expected afterwards.
  struct Case {
    const char* what;
    std::string change;
    std::string password;
    std::optional<AppError> answer;
    Failures after;
  };
  const std::int64_t now = clock_->unix_now();
  // The counts start at 0. An old password tried against a replaced hash is a first failure,
  // giving 1. A failure on top of 4 gives 5 and the lock, while the right password at 4 ends the
  // series. When the account has been locked meanwhile, even the right password changes nothing.
  // The SQL needs no condition because amartin is the only account.
  const Case cases[] = {
      {"password changed: the old one no longer opens", "UPDATE users SET password_hash='" + other_hash + "'",
       password_, refused, {1, 0}},
      {"password changed: the new one opens", "UPDATE users SET password_hash='" + other_hash + "'",
       "nouvelle phrase de passe", std::nullopt, {0, 0}},
      {"locked meanwhile: nothing written", "UPDATE users SET failed_attempts=5,locked_until=" + std::to_string(now + 300),
       password_, refused, {5, now + 300}},
      {"another failure meanwhile: counted on top", "UPDATE users SET failed_attempts=4", "mauvais mot de passe",
       refused, {5, now + 300}},
      {"another failure meanwhile, then the right password", "UPDATE users SET failed_attempts=4", password_,
       std::nullopt, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two of the cases replace the hash, so the first one is put back at the end of each round for
    // the next to start with the usual password.
    const std::string original = *text("SELECT password_hash FROM users WHERE id='" + id_ + "'");
    execute("UPDATE users SET failed_attempts=0,locked_until=0");
    // The action refers to the current case and runs during the sign-in on the next line, while
    // that case is still in scope.
    clock_->at_next_unix_reading([&] { execute(c.change); });
    EXPECT_EQ(login("amartin", c.password), c.answer);
    const Failures failures = failures_of("amartin");
    EXPECT_EQ(failures.failed_attempts, c.after.failed_attempts);
    EXPECT_EQ(failures.locked_until, c.after.locked_until);
    execute("UPDATE users SET password_hash='" + original + "'");
  }
}

}  // namespace accounts_login_test
