// The local account commands and the start-up facts: sign-in with its
// lockout, the first administrator, account creation, password change, the
// session's own two commands, the account list, the facts the shell asks
// before anybody signs in, and the audit history.
//
// The four account commands (login, create_admin, create_user,
// change_password) are refused while the central account is enabled. Each
// runs its password work (an Argon2 computation over 19 MiB) between two
// holds of the store rather than inside one, so that other commands are
// served meanwhile: the first hold runs the checks, the second runs them
// again on what the store holds then and writes. The answer is the one the
// command would give if it ran whole at the moment of its second hold; when
// the stored hash or the signed-in user changed in between, the password is
// checked again.
#pragma once

#include "common/record.hpp"
#include "database/audit.hpp"
#include "domain/user.hpp"
#include "shell/app_state.hpp"
#include "shell/users.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace commands {

/// The answer of bootstrap.
struct Bootstrap {
  std::string mode;  // "cloud" when the central account is enabled, else "legacy-migration"
  bool needs_setup = false;
  std::string version;
  std::int64_t schema_version = 0;
  static const common::Record<Bootstrap>& record();
  friend bool operator==(const Bootstrap& a, const Bootstrap& b) { return common::record_equal(a, b); }
};

/// One entry of audit_history.
using database::AuditEvent;

domain::User login(shell::AppState& state, std::string username, std::string password);
domain::User create_admin(shell::AppState& state, users::Registration input);
void create_user(shell::AppState& state, users::NewUser input);
void change_password(shell::AppState& state, std::string current_password, std::string new_password);
domain::User current_user(shell::AppState& state);
void lock_session(shell::AppState& state);
std::vector<users::Account> list_users(shell::AppState& state);
Bootstrap bootstrap(shell::AppState& state);
std::vector<AuditEvent> audit_history(shell::AppState& state);

}  // namespace commands
