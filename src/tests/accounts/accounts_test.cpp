// The first administrator, account creation, password change and the
// account list, with their refusals.
#include "commands/accounts.hpp"
#include "shell/security_password.hpp"
#include "tests/accounts/fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace accounts_test {

using accounts_testing::error_of;
using domain::AppError;
using domain::Role;

const AppError session_locked = AppError::session("Session verrouillée. Connectez-vous pour continuer.");
const AppError not_admin = AppError::forbidden("Cette action est réservée aux administrateurs.");
const AppError central = AppError::session("Commande locale historique indisponible dans le parcours central.");
// The lower bound counts characters and the upper one bytes. "court" has 5 characters and the
// string of 11 letters used below is one short, so both get this refusal.
const AppError policy =
    AppError::validation("Le mot de passe doit contenir au moins 12 caractères (maximum 1 024 octets).");
// One refusal covers all the field rules of create_user, so a failing case does not tell which
// field was at fault. The first administrator's fields have another text.
const AppError fields = AppError::validation("Vérifiez les nom, prénom, identifiant et coordonnées.");
const AppError taken = AppError::validation("Cet identifiant est déjà utilisé.");

const std::string admin_password = "phrase de passe admin";

// A valid input from which tests vary one thing at a time. The aggregate goes by position: first
// name, last name, user name, password, role, e-mail, phone, the last two being optional and left
// empty here.
users::NewUser new_user(const std::string& username, Role role = Role::technician) {
  return {"Jean", "Dupont", username, "phrase de passe jean", role, "", ""};
}

// The test framework builds a new fixture for each test, so every test starts with an empty users
// table and no session.
class Accounts : public accounts_testing::Workstation {
 protected:
  // Creating the first administrator also signs it in, so the calls to create_user that follow run
  // with an administrator's session. It works once per test, as a second call is refused.
  domain::User create_admin(const std::string& username = "admin") {
    return commands::create_admin(state_, {"Alice", "Bernard", username, admin_password});
  }
  // None means the account was created. An exception other than AppError is not caught by error_of
  // and fails the test.
  std::optional<AppError> create_user(users::NewUser input) {
    return error_of([&] { commands::create_user(state_, std::move(input)); });
  }
  std::int64_t rows() { return scalar("SELECT COUNT(*) FROM users"); }
};

TEST_F(Accounts, TheFirstAdministratorIsStoredNormalisedAndSignedIn) {
  // Spaces around the fields are trimmed and the user name is lowered as well, so " Agent.Terrain
  // " becomes "agent.terrain". The password is passed on as it is.
  const domain::User admin = commands::create_admin(state_, {"  Alice ", "Bernard", " Agent.Terrain ", admin_password});
  EXPECT_EQ(admin.first_name, "Alice");
  EXPECT_EQ(admin.username, "agent.terrain");
  EXPECT_EQ(admin.role, Role::admin);
  EXPECT_EQ(admin.library_rights, std::nullopt);
  EXPECT_EQ(commands::current_user(state_), admin);
  // In SQL a NULL operand makes the whole concatenation NULL, so this comparison also shows that
  // the e-mail and phone are stored as empty strings.
  EXPECT_EQ(text("SELECT first_name||'|'||last_name||'|'||username||'|'||role||'|'||email||'|'||phone||'|'||"
                 "failed_attempts||'|'||locked_until FROM users"),
            "Alice|Bernard|agent.terrain|admin|||0|0");
  EXPECT_TRUE(security::verify(admin_password, *text("SELECT password_hash FROM users")));
  EXPECT_EQ(audit_actions(), std::vector<std::string>{"admin_created"});
  // Nobody was signed in before this account existed, so the event names the new administrator
  // both as its actor and as its subject. The SQL comparison yields 1 when all three conditions
  // hold.
  EXPECT_EQ(text("SELECT user_id=entity_id AND entity_id='" + admin.id + "' AND entity_type='user' FROM audit_events"),
            "1");
  EXPECT_EQ(commands::login(state_, "AGENT.TERRAIN", admin_password), admin);

  // The session of an administrator does not help here: the command is closed as soon as the first
  // account is stored.
  EXPECT_EQ(error_of([&] { create_admin("second"); }), AppError::forbidden("Le compte initial existe déjà."));
  EXPECT_EQ(rows(), 1);
}

// The remote author is a technician without a usable password, yet its row is enough. The test for
// a first administrator is an empty table, not the absence of an administrator.
TEST_F(Accounts, AnyRowAtAllClosesTheFirstAdministrator) {
  add_remote_author("a1b2c3", "Claire Petit");
  EXPECT_EQ(error_of([&] { create_admin(); }), AppError::forbidden("Le compte initial existe déjà."));
}

TEST_F(Accounts, TheFirstAdministratorsFieldsAreCheckedBeforeThePassword) {
  const AppError names = AppError::validation(
      "Renseignez votre nom, prénom et un identifiant de 3 à 64 caractères (lettres, chiffres, . _ -).");
  // The third row breaks two rules, a user name of two letters and a password that is too short.
  // It must still get the refusal about names, which is what proves the order.
  const users::Registration cases[] = {
      {"   ", "Bernard", "admin", admin_password},
      {"Alice", "", "admin", admin_password},
      {"Alice", "Bernard", "ad", "court"},
      {"Alice", "Bernard", "adm in", admin_password},
      {std::string(101, 'a'), "Bernard", "admin", admin_password},
  };
  for (const auto& input : cases) EXPECT_EQ(error_of([&] { commands::create_admin(state_, input); }), names);
  // With valid names the same short password now reaches its own check.
  EXPECT_EQ(error_of([&] { commands::create_admin(state_, {"Alice", "Bernard", "admin", "court"}); }), policy);
  EXPECT_EQ(rows(), 0);
  EXPECT_FALSE(has_session());
}

TEST_F(Accounts, UserFieldsFollowTheirRules) {
  create_admin();
  struct Case {
    const char* what;
    users::NewUser input;
    bool accepted;
  };
  // Starts from a valid input and changes one field, so a refusal can only come from that field.
  // It returns a copy, which leaves the cases independent of each other.
  auto with = [](auto change) {
    users::NewUser input = new_user("jdupont");
    change(input);
    return input;
  };
  // Lengths are counted in bytes of UTF-8: 15 plain letters and 45 "é" of two bytes make 105
  // bytes, over the limit of 100 although there are only 60 characters. The Kelvin sign is
  // accepted because the name is lowered before its letters are checked, giving "karl", while "é"
  // is still no ASCII letter after lowering. The phone of 40 bytes is a start of 14 bytes, three
  // of them for the telephone sign, followed by 26 letters.
  const Case cases[] = {
      {"plain", new_user("a-b_c.9"), true},
      {"two bytes", new_user("ab"), false},
      {"64 bytes", new_user(std::string(64, 'a')), true},
      {"65 bytes", new_user(std::string(65, 'a')), false},
      {"a space", new_user("j dupont"), false},
      {"an at sign", new_user("j@dupont"), false},
      {"an accented letter", new_user("jérôme"), false},
      {"the Kelvin sign lowers to k", new_user("\u212Aarl"), true},
      {"first name of 105 bytes in 60 characters",
       with([](auto& u) { u.first_name = std::string(15, 'e'); for (int i = 0; i < 45; ++i) u.first_name += "é"; }), false},
      {"first name of 100 bytes", with([](auto& u) { u.first_name = std::string(100, 'e'); }), true},
      {"first name of spaces", with([](auto& u) { u.first_name = "   "; }), false},
      {"last name empty", with([](auto& u) { u.last_name = ""; }), false},
      {"e-mail without at sign", with([](auto& u) { u.email = "jean.dupont.fr"; }), false},
      {"e-mail with a space before", with([](auto& u) { u.email = " jean@dupont.fr"; }), false},
      {"e-mail with a no-break space", with([](auto& u) { u.email = "jean\u00A0@dupont.fr"; }), false},
      {"e-mail of 255 bytes", with([](auto& u) { u.email = "j@" + std::string(253, 'd'); }), false},
      {"e-mail of 254 bytes", with([](auto& u) { u.email = "j@" + std::string(252, 'd'); }), true},
      {"phone of 41 bytes", with([](auto& u) { u.phone = std::string(41, '0'); }), false},
      {"phone of 40 bytes of anything", with([](auto& u) { u.phone = " +33 (0)6 ☎ " + std::string(26, 'x'); }), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Many cases share the name "jdupont", so a row left by an earlier one would turn the expected
    // answer into the refusal for a taken name. The administrator's row stays because the session
    // depends on it.
    execute("DELETE FROM users WHERE role<>'admin'");
    EXPECT_EQ(create_user(c.input), c.accepted ? std::nullopt : std::optional(fields));
  }
}

TEST_F(Accounts, ANewUserIsStoredTrimmedWithTheAdministratorAsActor) {
  const domain::User admin = create_admin();
  // The phone is trimmed before it is stored. The e-mail has no spaces here because a leading one
  // is refused rather than removed.
  EXPECT_EQ(create_user({"  Jean ", " Dupont  ", " JDupont ", "phrase de passe jean", Role::reader,
                         "jean@dupont.fr", " 06 12 34 56 78 "}),
            std::nullopt);
  EXPECT_EQ(text("SELECT first_name||'|'||last_name||'|'||username||'|'||role||'|'||email||'|'||phone||'|'||"
                 "failed_attempts||'|'||locked_until FROM users WHERE role='reader'"),
            "Jean|Dupont|jdupont|reader|jean@dupont.fr|06 12 34 56 78|0|0");
  const std::string id = *text("SELECT id FROM users WHERE username='jdupont'");
  // Unlike the first administrator's own event, the actor and the subject differ: the
  // administrator acted, and the new account is the entity.
  EXPECT_EQ(text("SELECT user_id||' '||entity_id FROM audit_events WHERE action='user_created'"), admin.id + " " + id);
  EXPECT_EQ(commands::current_user(state_), admin);  // no session opened for the new account
  EXPECT_EQ(commands::login(state_, "jdupont", "phrase de passe jean").role, Role::reader);
}

TEST_F(Accounts, UserNamesAreTakenWhateverTheirCaseOrState) {
  create_admin();
  EXPECT_EQ(create_user(new_user("agent.terrain")), std::nullopt);
  // The name is trimmed and lowered before it is compared, so this is the name stored just above.
  EXPECT_EQ(create_user(new_user(" Agent.Terrain")), taken);
  // Archiving hides an account from the list but does not free its name.
  execute("UPDATE users SET archived_at='2024-06-01' WHERE username='agent.terrain'");
  EXPECT_EQ(create_user(new_user("AGENT.TERRAIN")), taken);
  add_remote_author("a1b2c3", "Claire Petit");
  // A remote author's id serves as its user name, so it too is taken, here after lowering.
  EXPECT_EQ(create_user(new_user("A1B2C3")), taken);
  EXPECT_EQ(create_user(new_user("Admin")), taken);
}

// The order is mode, session, role, then user name, then password. Each step sets up an input or a
// state that would fail a later check too, or that passes all the earlier ones.
TEST_F(Accounts, CreatingAUserChecksInOrder) {
  EXPECT_EQ(create_user(new_user("jdupont")), session_locked);
  create_admin();
  users::NewUser short_password = new_user("jdupont");
  // Eleven characters are one short of the minimum of twelve.
  short_password.password = std::string(11, 'a');
  EXPECT_EQ(create_user(short_password), policy);
  users::NewUser both = new_user("admin");
  both.password = "court";
  EXPECT_EQ(create_user(both), taken);  // the name is checked before the password
  commands::create_user(state_, new_user("tech"));
  // Signing in replaces the administrator's session, so the next call comes from a technician.
  commands::login(state_, "tech", "phrase de passe jean");
  EXPECT_EQ(create_user(new_user("other")), not_admin);
  EXPECT_EQ(rows(), 2);
  // The technician is still signed in, so getting this refusal instead of the one about
  // administrators shows that the mode is looked at first. The fixture's destructor turns the
  // guard off again for later tests.
  cloud::set_up_guard(true);
  EXPECT_EQ(create_user(new_user("other")), central);
}

// Starts with "jdupont" signed in and its failure count at zero. The administrator exists only
// because create_user needs one.
class PasswordChange : public Accounts {
 protected:
  // The order matters: create_admin opens the session create_user requires, and the sign-in then
  // replaces it with that of the account under test.
  PasswordChange() {
    create_admin();
    commands::create_user(state_, new_user("jdupont"));
    commands::login(state_, "jdupont", "phrase de passe jean");
  }
  std::optional<AppError> change(const std::string& current, const std::string& next) {
    return error_of([&] { commands::change_password(state_, current, next); });
  }
  const AppError wrong = AppError::authentication("Mot de passe actuel incorrect. Après cinq échecs, attendez cinq minutes.");
  // Sign-in hides a lock behind its one refusal, whereas a password change tells it apart from a
  // wrong password.
  const AppError blocked = AppError::authentication("Compte temporairement bloqué. Réessayez après cinq minutes.");
};

TEST_F(PasswordChange, TheRightCurrentPasswordReplacesTheHashAndEndsTheSeries) {
  EXPECT_EQ(change("mauvais", "nouvelle phrase de passe"), wrong);
  EXPECT_EQ(failures_of("jdupont").failed_attempts, 1);
  EXPECT_EQ(change("phrase de passe jean", "nouvelle phrase de passe"), std::nullopt);
  EXPECT_EQ(failures_of("jdupont").failed_attempts, 0);
  EXPECT_EQ(commands::current_user(state_).username, "jdupont");  // the session stays open
  // This refused sign-in starts a new series with one failure, which the successful sign-in below
  // ends.
  EXPECT_TRUE(error_of([&] { commands::login(state_, "jdupont", "phrase de passe jean"); }));
  EXPECT_EQ(commands::login(state_, "jdupont", "nouvelle phrase de passe").username, "jdupont");
  // The new password may equal the current one. It counts as a real change, which is why two
  // "password_changed" events are expected below.
  EXPECT_EQ(change("nouvelle phrase de passe", "nouvelle phrase de passe"), std::nullopt);
  const auto actions = audit_actions();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "password_change_failed"), 1);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "password_changed"), 2);
}

TEST_F(PasswordChange, TheCurrentPasswordIsCheckedBeforeTheNewOne) {
  EXPECT_EQ(change("mauvais", "court"), wrong);
  EXPECT_EQ(change("phrase de passe jean", "court"), policy);
  // Only the first call counted as a failure. The second had the right current password, but as
  // the change was refused, the series was neither extended nor ended.
  EXPECT_EQ(failures_of("jdupont").failed_attempts, 1);
  EXPECT_TRUE(security::verify("phrase de passe jean", *text("SELECT password_hash FROM users WHERE username='jdupont'")));
}

TEST_F(PasswordChange, SharesTheFailureSeriesWithSignIn) {
  const std::int64_t now = clock_->unix_now();
  // Three failures here and two at sign-in reach the limit of five on one counter, so the lock
  // starts with the fifth, at the unmoved time plus 300.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(change("mauvais", "nouvelle phrase de passe"), wrong);
  for (int i = 0; i < 2; ++i) EXPECT_ANY_THROW(commands::login(state_, "jdupont", "mauvais"));
  EXPECT_EQ(failures_of("jdupont").locked_until, now + 300);
  EXPECT_EQ(change("phrase de passe jean", "nouvelle phrase de passe"), blocked);
  EXPECT_ANY_THROW(commands::login(state_, "jdupont", "phrase de passe jean"));
  // Attempts made during the lock are not counted, so the total stays at five.
  EXPECT_EQ(failures_of("jdupont").failed_attempts, 5);
  // The lock ends at exactly 300 seconds, so the same call that was just blocked goes through.
  clock_->advance_unix(300);
  EXPECT_EQ(change("phrase de passe jean", "nouvelle phrase de passe"), std::nullopt);
}

TEST_F(PasswordChange, NeedsALiveSessionAndTheLocalMode) {
  commands::lock_session(state_);
  EXPECT_EQ(change("phrase de passe jean", "nouvelle phrase de passe"), session_locked);
  // The session is still locked, yet the answer changes, so the mode is checked before the
  // session.
  cloud::set_up_guard(true);
  EXPECT_EQ(change("phrase de passe jean", "nouvelle phrase de passe"), central);
}

// As for sign-in, what the store holds once the passwords are checked decides.
TEST_F(PasswordChange, AChangeMadeWhileThePasswordsAreCheckedIsTakenIntoAccount) {
  const std::int64_t now = clock_->unix_now();
  // The hook runs inside the command, at its first reading of the wall clock. The session was open
  // when the call began and is gone when its result would be written.
  clock_->at_next_unix_reading([&] { commands::lock_session(state_); });
  EXPECT_EQ(change("phrase de passe jean", "nouvelle phrase de passe"), session_locked);
  commands::login(state_, "jdupont", "phrase de passe jean");

  // The count goes from 0 to 4 during the check, so this failure is the fifth and must set the
  // lock. Adding to the count read at the start would give 1 and no lock.
  clock_->at_next_unix_reading([&] { execute("UPDATE users SET failed_attempts=4 WHERE username='jdupont'"); });
  EXPECT_EQ(change("mauvais", "nouvelle phrase de passe"), wrong);
  EXPECT_EQ(failures_of("jdupont").locked_until, now + 300);
  // Without this reset the lock set just above would answer the next call.
  execute("UPDATE users SET failed_attempts=0,locked_until=0");

  // Changed elsewhere meanwhile: the current password is checked again.
  const std::string elsewhere = security::hash("changé ailleurs entre-temps");
  clock_->at_next_unix_reading(
      [&] { execute("UPDATE users SET password_hash='" + elsewhere + "' WHERE username='jdupont'"); });
  // The password given was right when the call began but does not match the hash stored since. The
  // change made elsewhere must win, so the stored hash is left untouched.
  EXPECT_EQ(change("phrase de passe jean", "nouvelle phrase de passe"), wrong);
  EXPECT_EQ(*text("SELECT password_hash FROM users WHERE username='jdupont'"), elsewhere);
}

TEST_F(Accounts, TheListShowsActiveRowsByLastThenFirstNameBytewise) {
  create_admin();
  add_account("z1", "phrase de passe z1", "reader", "Zola", "Émile");
  add_account("d1", "phrase de passe d1", "technician", "dupont", "Jean");
  add_account("e1", "phrase de passe e1", "technician", "Éluard", "Paul");
  add_account("z2", "phrase de passe z2", "technician", "Zola", "Anne");
  add_account("gone", "phrase de passe gone", "admin", "Absent", "Ancien");
  execute("UPDATE users SET archived_at='2024-06-01' WHERE username='gone'");
  add_remote_author("a1b2c3", "Claire Petit");
  std::vector<std::string> order;
  for (const users::Account& account : commands::list_users(state_)) order.push_back(account.username);
  // The order compares bytes, not letters as a reader would sort them. The empty last name of the
  // remote author comes first, then Bernard and the two Zola, Anne before Émile. Lower case
  // "dupont" follows because "d" is 0x64 and "Z" 0x5A, and "Éluard" is last because its first byte
  // is 0xC3.
  EXPECT_EQ(order, (std::vector<std::string>{"a1b2c3", "admin", "z2", "z1", "d1", "e1"}));
  EXPECT_EQ(commands::list_users(state_).front(),
            (users::Account{"a1b2c3", "Claire Petit", "", "a1b2c3", "technician", "", ""}));
  // Entry 1 is the administrator, an account with a real password, and its JSON must not even hold
  // a member of that name.
  EXPECT_EQ(common::to_text(commands::list_users(state_)[1]).find("password"), std::string::npos);
}

TEST_F(Accounts, TheListIsForAdministrators) {
  EXPECT_EQ(error_of([&] { commands::list_users(state_); }), session_locked);
  create_admin();
  commands::create_user(state_, new_user("lecteur", Role::reader));
  commands::login(state_, "lecteur", "phrase de passe jean");
  EXPECT_EQ(error_of([&] { commands::list_users(state_); }), not_admin);
  // A refusal for lack of rights leaves the session open.
  EXPECT_EQ(commands::current_user(state_).username, "lecteur");
}

}  // namespace accounts_test
