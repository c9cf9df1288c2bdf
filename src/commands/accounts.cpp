/*
 * Signs users in and out of the local accounts, creates accounts, changes passwords and answers
 * the shell's questions about them. The commands share the store's connection and its single
 * session: login and create_admin fill the session through open_session, lock_session empties it,
 * and the others ask security::current or doors::require_admin who is acting when they need to
 * know. Password commands carry what they read or computed out of one hold of the store and
 * compare or check it anew in the next before writing. Refusals leave as AppError with a French
 * message, and register_accounts ties each command to its name.
 */
#include "commands/accounts.hpp"

#include "account/guard.hpp"
#include "doors/gate.hpp"
#include "common/text.hpp"
#include "database/audit.hpp"
#include "database/open.hpp"
#include "documents/cache.hpp"
#include "domain/app_error.hpp"
#include "domain/version.hpp"
#include "shell/registry.hpp"
#include "shell/security_password.hpp"
#include "shell/security_session.hpp"

#include <optional>
#include <utility>

namespace commands {
namespace {

using domain::AppError;

// One message serves an unknown name, a wrong password and a running lock, so the text does not
// tell them apart.
AppError login_refused() {
  return AppError::authentication(
      "Connexion refusée. Vérifiez vos identifiants. Après cinq échecs, attendez cinq minutes avant de réessayer.");
}

AppError password_change_blocked() {
  return AppError::authentication("Compte temporairement bloqué. Réessayez après cinq minutes.");
}

AppError current_password_wrong() {
  return AppError::authentication("Mot de passe actuel incorrect. Après cinq échecs, attendez cinq minutes.");
}

// Call it while holding the store. It replaces any session already open, and stamps the new one
// with the monotonic clock, which changes of the wall clock do not move; lockouts use unix_seconds
// instead.
void open_session(shell::Store& store, const domain::User& user) {
  store.session = shell::Session{user, store.clock().monotonic()};
}

// The account as create_user stores it, or none when a field breaks its rule.
std::optional<users::NewAccount> new_account(const users::NewUser& input) {
  // One bad field is enough to give none, so create_user has a single message for all of them. The
  // e-mail and phone rules see the raw text; only the stored copies are trimmed. The password
  // stays in the input and is hashed separately.
  auto username = users::username_of(input.username);
  auto first_name = users::name_of(input.first_name);
  auto last_name = users::name_of(input.last_name);
  if (!username || !first_name || !last_name || !users::email_allowed(input.email) || !users::phone_allowed(input.phone))
    return std::nullopt;
  return users::NewAccount{std::move(*first_name),
                           std::move(*last_name),
                           std::move(*username),
                           input.role,
                           std::string(common::trim_unicode_whitespace(input.email)),
                           std::string(common::trim_unicode_whitespace(input.phone))};
}

}  // namespace

const common::Record<Bootstrap>& Bootstrap::record() {
  // Built on the first call and shared by later ones. The quoted keys are the outward names and
  // differ from the members in style: needs_setup goes out as «needsSetup».
  static const common::Record<Bootstrap> record{"Bootstrap", {
      common::required("mode", &Bootstrap::mode),
      common::required("needsSetup", &Bootstrap::needs_setup),
      common::required("version", &Bootstrap::version),
      common::required("schemaVersion", &Bootstrap::schema_version),
  }};
  return record;
}

domain::User login(shell::AppState& state, std::string username, std::string password) {
  // The parameter is this call's own copy, and the wipe is set up before anything below can throw,
  // so the refusals are covered as well.
  const security::Wipe wipe(password);
  account::compatibility();
  const std::string name(common::trim_unicode_whitespace(username));
  // A pass ends in a sign-in or a refusal; another pass starts only when the account changed while
  // the password was being checked.
  for (;;) {
    const auto account =
        doors::locked(state, [&](shell::Store& store) { return users::find_for_sign_in(store.connection, name); });
    // Unknown names and running locks cost a check too: the time of the
    // refusal must not tell which names exist.
    if (!account || account->failures.locked_at(state.clock().unix_seconds())) {
      security::verify_decoy(password);
      throw login_refused();
    }
    // A stored hash that does not parse gives verify nothing to compute with, so the decoy
    // supplies the usual cost of a check.
    if (!security::PhcHash::parse(account->password_hash)) security::verify_decoy(password);
    const bool right = security::verify(password, account->password_hash);

    const auto signed_in = doors::locked(state, [&](shell::Store& store) -> std::optional<domain::User> {
      // Reads the account again, because other commands may have written to it since the first
      // hold.
      const auto now_held = users::find_for_sign_in(store.connection, name);
      if (!now_held) throw login_refused();
      // `right` speaks only for the hash it was computed from. If another call changed the
      // password meanwhile, it proves nothing, and the empty answer sends the loop round again.
      if (now_held->user.id != account->user.id || now_held->password_hash != account->password_hash)
        return std::nullopt;
      const std::int64_t now = store.clock().unix_seconds();
      // Tested before `right`: if parallel attempts started a lock during the check, even the
      // correct password is refused.
      if (now_held->failures.locked_at(now)) throw login_refused();
      const std::string& id = now_held->user.id;
      if (!right) {
        // The new count starts from now_held, not from the first read. Two wrong attempts that
        // began together would otherwise both build on the same old count, and one failure would
        // be lost.
        users::record_failure(store.connection, id, now_held->failures.after_failure(now), "login_failed");
        throw login_refused();
      }
      // Recorded before the session opens, so a failing write leaves nobody signed in.
      users::record_sign_in(store.connection, id);
      open_session(store, now_held->user);
      return now_held->user;
    });
    if (signed_in) return *signed_in;
  }
}

domain::User create_admin(shell::AppState& state, users::Registration input) {
  const security::Wipe wipe(input.password);
  account::compatibility();
  const auto first_name = users::name_of(input.first_name);
  const auto last_name = users::name_of(input.last_name);
  const auto username = users::username_of(input.username);
  // Looks for an existing account first, so once one exists the answer is the same whatever names
  // were given. Passing it also guarantees that the three optionals hold a value when they are
  // dereferenced below.
  const auto check = [&](shell::Store& store) {
    if (users::count(store.connection) != 0) throw AppError::forbidden("Le compte initial existe déjà.");
    if (!first_name || !last_name || !username)
      throw AppError::validation(
          "Renseignez votre nom, prénom et un identifiant de 3 à 64 caractères (lettres, chiffres, . _ -).");
  };
  // Refuses early, before the costly hash is spent on a request that cannot succeed.
  doors::locked(state, check);
  const std::string password_hash = security::hash(input.password);
  return doors::locked(state, [&](shell::Store& store) {
    // Two calls can both see an empty table in their first hold. The one that writes second finds
    // a count of 1 here and is refused, so there is only one initial account.
    check(store);
    domain::User admin = users::insert_admin(store.connection, *first_name, *last_name, *username, password_hash);
    open_session(store, admin);
    return admin;
  });
}

void create_user(shell::AppState& state, users::NewUser input) {
  const security::Wipe wipe(input.password);
  account::compatibility();
  const auto account = new_account(input);
  // Answers the acting administrator's id.
  const auto check = [&](shell::Store& store) {
    // The administrator test comes first, so other users cannot learn from the later messages
    // which identifiers are taken.
    domain::User admin = doors::require_admin(store);
    if (!account) throw AppError::validation("Vérifiez les nom, prénom, identifiant et coordonnées.");
    if (users::username_taken(store.connection, account->username))
      throw AppError::validation("Cet identifiant est déjà utilisé.");
    return admin.id;
  };
  // Only the refusals matter here; the id is dropped and read again in the second hold.
  doors::locked(state, check);
  const std::string password_hash = security::hash(input.password);
  doors::locked(state, [&](shell::Store& store) {
    // check runs as an argument, hence before insert_user is entered: a throw prevents the insert.
    // It also supplies the id of whoever is the administrator in this hold. The current session is
    // left as it is.
    users::insert_user(store.connection, *account, password_hash, check(store));
  });
}

void change_password(shell::AppState& state, std::string current_password, std::string new_password) {
  const security::Wipe wipe_current(current_password);
  const security::Wipe wipe_new(new_password);
  account::compatibility();
  for (;;) {
    // The id and the account are read in one hold, so they belong together; the id is kept to
    // notice a change of user later.
    const auto [id, account] = doors::locked(state, [](shell::Store& store) {
      std::string user_id = security::current(store).id;
      auto read = users::find_for_password_change(store.connection, user_id);
      return std::pair{std::move(user_id), std::move(read)};
    });
    if (account.failures.locked_at(state.clock().unix_seconds())) throw password_change_blocked();
    const bool right = security::verify(current_password, account.password_hash);
    // The new password is hashed only when the current one is right, so an empty new_hash stands
    // for a wrong current password in the second hold.
    const std::optional<std::string> new_hash = right ? std::optional(security::hash(new_password)) : std::nullopt;

    const bool done = doors::locked(state, [&](shell::Store& store) {
      // If somebody else signed in meanwhile, the check concerned another account, and the loop
      // starts again for the user now in session.
      if (security::current(store).id != id) return false;
      const auto now_held = users::find_for_password_change(store.connection, id);
      if (now_held.password_hash != account.password_hash) return false;
      // The clock is read again since hashing takes time, and the lock is tested before either
      // outcome is written.
      const std::int64_t now = store.clock().unix_seconds();
      if (now_held.failures.locked_at(now)) throw password_change_blocked();
      if (!new_hash) {
        users::record_failure(store.connection, id, now_held.failures.after_failure(now), "password_change_failed");
        throw current_password_wrong();
      }
      users::record_password_change(store.connection, id, *new_hash);
      return true;
    });
    if (done) return;
  }
}

domain::User current_user(shell::AppState& state) {
  return doors::locked(state, [](shell::Store& store) { return security::current(store); });
}

void lock_session(shell::AppState& state) {
  ::documents::clear_cache();  // nothing drawn for this session outlives it
  account::lock();
  state.with_store("Session indisponible", [](shell::Store& store) {
    // Empties the session and keeps its old value for the audit entry. Since the session goes
    // first, an audit failure cannot leave it open, and a call with no session writes no entry.
    const std::optional<shell::Session> ended = std::exchange(store.session, std::nullopt);
    if (ended) database::audit(store.connection, ended->user.id, "session_locked", "user", ended->user.id);
  });
}

std::vector<users::Account> list_users(shell::AppState& state) {
  return doors::locked(state, [](shell::Store& store) {
    // Called for its refusal alone; the administrator it returns is not used.
    doors::require_admin(store);
    return users::list(store.connection);
  });
}

Bootstrap bootstrap(shell::AppState& state) {
  // All the facts come from one hold, so the setup flag and the schema version describe the same
  // state of the store.
  return state.with_store("Service local indisponible", [](shell::Store& store) {
    Bootstrap facts;
    facts.mode = account::enabled() ? "cloud" : "legacy-migration";
    facts.needs_setup = users::none(store.connection);
    facts.version = domain::application_version();
    facts.schema_version = database::applied_schema_version(store.connection);
    return facts;
  });
}

std::vector<AuditEvent> audit_history(shell::AppState& state) {
  return doors::locked(state, [](shell::Store& store) {
    if (security::current(store).role != domain::Role::admin)
      throw AppError::forbidden("Réservé à l’administrateur.");
    return database::recent_events(store.connection);
  });
}

void register_accounts(shell::Registry& registry) {
  // The quoted names are the interface through which the registry serves these functions, so
  // renaming a function must leave its string alone.
  registry.serve("login", &login);
  registry.serve("create_admin", &create_admin);
  registry.serve("create_user", &create_user);
  registry.serve("change_password", &change_password);
  registry.serve("current_user", &current_user);
  registry.serve("lock_session", &lock_session);
  registry.serve("list_users", &list_users);
  registry.serve("bootstrap", &bootstrap);
  registry.serve("audit_history", &audit_history);
}

}  // namespace commands
