// The local accounts of the users table: the argument records of the two
// account-creating commands, the entry of the account list, the field rules,
// the statements the account commands run and the failure series that locks
// an account for 300 seconds after five failed password checks.
//
// The statements run on the store's connection while the caller holds the
// store; a database failure is thrown as sqlite::Error, which the store turns
// into its AppError. Rows are never deleted; central accounts and remote
// authors share the table with the marker "cloud-login-disabled" in place of
// a hash, so they can never sign in with a password.
#pragma once

#include "common/record.hpp"
#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace users {

/// The argument of create_admin. Every member required; others ignored.
struct Registration {
  std::string first_name;
  std::string last_name;
  std::string username;
  std::string password;
  static const common::Record<Registration>& record();
};

/// The argument of create_user. Every member required; others ignored.
struct NewUser {
  std::string first_name;
  std::string last_name;
  std::string username;
  std::string password;
  domain::Role role = domain::Role::reader;
  std::string email;
  std::string phone;
  static const common::Record<NewUser>& record();
};

/// One entry of list_users; `role` is the stored text.
struct Account {
  std::string id;
  std::string first_name;
  std::string last_name;
  std::string username;
  std::string role;
  std::string email;
  std::string phone;
  static const common::Record<Account>& record();
  friend bool operator==(const Account& a, const Account& b) { return common::record_equal(a, b); }
};

// Field rules; lengths in bytes of UTF-8.

/// Trimmed of white space, fully lower-cased, 3 to 64 ASCII letters, digits,
/// ".", "_" or "-"; none when the rule refuses it.
std::optional<std::string> username_of(std::string_view typed);
/// At most 100 bytes as typed and not empty once trimmed: the trimmed name.
std::optional<std::string> name_of(std::string_view typed);
/// At most 254 bytes; when not empty, an at sign and no white space anywhere.
bool email_allowed(std::string_view typed);
/// At most 40 bytes, any characters.
bool phone_allowed(std::string_view typed);

/// The failure series of an account: consecutive failed password checks and
/// the Unix time before which the account is refused (0: no lock).
struct Failures {
  std::int64_t failed_attempts = 0;
  std::int64_t locked_until = 0;

  bool locked_at(std::int64_t now) const { return locked_until > now; }
  /// The series after one more failure at `now`: a lock mark (run out, since
  /// a running lock refuses before any check) starts a new series at 1; from
  /// the fifth failure on the account is locked until now + 300.
  Failures after_failure(std::int64_t now) const;
};

/// What sign-in reads of a non-archived account.
struct SignInAccount {
  domain::User user;  // no library rights; the role read from its stored text
  std::string password_hash;
  Failures failures;
};

/// The account whose user name matches `username` (ASCII letters in any case).
std::optional<SignInAccount> find_for_sign_in(const sqlite::Connection& db, std::string_view username);

/// What a password change reads of the signed-in account.
struct PasswordAccount {
  std::string password_hash;
  Failures failures;
};

/// The non-archived account `id`; throws sqlite::Error(no_row) when there is none.
PasswordAccount find_for_password_change(const sqlite::Connection& db, std::string_view id);

/// Every row, archived ones, central accounts and remote authors included.
std::int64_t count(const sqlite::Connection& db);
/// The first-launch test: no row at all.
bool none(const sqlite::Connection& db);
/// Whether any row, archived or not, has this user name.
bool username_taken(const sqlite::Connection& db, std::string_view username);
/// The non-archived rows by last name, then first name, compared byte by byte.
std::vector<Account> list(const sqlite::Connection& db);

// Writes, each in one transaction with its audit event.

/// Stores the failure series after a failed check of account `id`, and the
/// event `action` ("login_failed" or "password_change_failed").
void record_failure(sqlite::Connection& db, const std::string& id, const Failures& failures, std::string_view action);
/// Resets the series after a successful sign-in, with the event "login".
void record_sign_in(sqlite::Connection& db, const std::string& id);
/// Stores a new hash and resets the series, with the event "password_changed".
void record_password_change(sqlite::Connection& db, const std::string& id, const std::string& password_hash);

// Writes of the central accounts, inside the caller's transaction.

/// A central author known here: a row added the first time, its user name
/// its identifier ("<id>@central" when a local account holds that name),
/// with no password sign-in.
void ensure_central_author(sqlite::Connection& db, std::string_view id, std::string_view name,
                           std::string_view created_at);
/// The bound central account's row: added, or its names and role updated.
void store_central_account(sqlite::Connection& db, std::string_view id, std::string_view first_name,
                           std::string_view last_name, std::string_view role, std::string_view created_at);
/// The account's names as the central service gives them; an unchanged name
/// writes nothing.
void update_names(sqlite::Connection& db, std::string_view id, std::string_view first_name, std::string_view last_name);

/// Inserts the first administrator (names trimmed, user name normalised),
/// with the event "admin_created"; answers the new user.
domain::User insert_admin(sqlite::Connection& db, const std::string& first_name, const std::string& last_name,
                          const std::string& username, const std::string& password_hash);

/// An account as create_user stores it: names, e-mail and phone trimmed,
/// user name normalised.
struct NewAccount {
  std::string first_name;
  std::string last_name;
  std::string username;
  domain::Role role = domain::Role::reader;
  std::string email;
  std::string phone;
};

/// Inserts `account` with the event "user_created" by administrator `actor_id`.
void insert_user(sqlite::Connection& db, const NewAccount& account, const std::string& password_hash,
                 const std::string& actor_id);

}  // namespace users
