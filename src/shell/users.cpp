#include "shell/users.hpp"

#include "common/text.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"

namespace users {
namespace {

constexpr std::size_t username_min_bytes = 3;
constexpr std::size_t username_max_bytes = 64;
constexpr std::size_t name_max_bytes = 100;
constexpr std::size_t email_max_bytes = 254;
constexpr std::size_t phone_max_bytes = 40;
constexpr std::int64_t failures_before_lock = 5;
constexpr std::int64_t lock_seconds = 300;

constexpr std::string_view entity_user = "user";

bool username_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

const common::Record<Registration>& Registration::record() {
  static const common::Record<Registration> record{"Registration", {
      common::required("firstName", &Registration::first_name),
      common::required("lastName", &Registration::last_name),
      common::required("username", &Registration::username),
      common::required("password", &Registration::password),
  }, common::UnknownFields::ignored};
  return record;
}

const common::Record<NewUser>& NewUser::record() {
  static const common::Record<NewUser> record{"NewUser", {
      common::required("firstName", &NewUser::first_name),
      common::required("lastName", &NewUser::last_name),
      common::required("username", &NewUser::username),
      common::required("password", &NewUser::password),
      common::required("role", &NewUser::role),
      common::required("email", &NewUser::email),
      common::required("phone", &NewUser::phone),
  }, common::UnknownFields::ignored};
  return record;
}

const common::Record<Account>& Account::record() {
  static const common::Record<Account> record{"Account", {
      common::required("id", &Account::id),
      common::required("firstName", &Account::first_name),
      common::required("lastName", &Account::last_name),
      common::required("username", &Account::username),
      common::required("role", &Account::role),
      common::required("email", &Account::email),
      common::required("phone", &Account::phone),
  }};
  return record;
}

std::optional<std::string> username_of(std::string_view typed) {
  std::string name = common::to_lower_full(common::trim_unicode_whitespace(typed));
  if (name.size() < username_min_bytes || name.size() > username_max_bytes) return std::nullopt;
  for (const char c : name)
    if (!username_character(c)) return std::nullopt;
  return name;
}

std::optional<std::string> name_of(std::string_view typed) {
  if (typed.size() > name_max_bytes) return std::nullopt;
  const std::string_view name = common::trim_unicode_whitespace(typed);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

bool email_allowed(std::string_view typed) {
  if (typed.size() > email_max_bytes) return false;
  return typed.empty() || (typed.find('@') != std::string_view::npos && !common::contains_unicode_whitespace(typed));
}

bool phone_allowed(std::string_view typed) { return typed.size() <= phone_max_bytes; }

Failures Failures::after_failure(std::int64_t now) const {
  const std::int64_t count = locked_until > 0 ? 1 : failed_attempts + 1;
  return {count, count >= failures_before_lock ? now + lock_seconds : 0};
}

std::optional<SignInAccount> find_for_sign_in(const sqlite::Connection& db, std::string_view username) {
  auto row = db.prepare(
      "SELECT id,first_name,last_name,username,role,password_hash,failed_attempts,locked_until FROM users WHERE "
      "username=?1 AND archived_at IS NULL");
  row.bind_all(username);
  if (!row.step()) return std::nullopt;
  SignInAccount account;
  account.user = {row.column_text(0), row.column_text(1), row.column_text(2), row.column_text(3),
                  domain::role_from_column(row.column_text(4)), std::nullopt};
  account.password_hash = row.column_text(5);
  account.failures = {row.column_int(6), row.column_int(7)};
  return account;
}

PasswordAccount find_for_password_change(const sqlite::Connection& db, std::string_view id) {
  auto row = db.prepare("SELECT password_hash,failed_attempts,locked_until FROM users WHERE id=?1 AND archived_at IS NULL");
  row.bind_all(id);
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no account to change the password of");
  return {row.column_text(0), {row.column_int(1), row.column_int(2)}};
}

std::int64_t count(const sqlite::Connection& db) { return db.query_int("SELECT COUNT(*) FROM users"); }

bool none(const sqlite::Connection& db) { return db.query_int("SELECT COUNT(*)=0 FROM users") != 0; }

bool username_taken(const sqlite::Connection& db, std::string_view username) {
  return db.query_int("SELECT EXISTS(SELECT 1 FROM users WHERE username=?1)", username) != 0;
}

std::vector<Account> list(const sqlite::Connection& db) {
  auto rows = db.prepare(
      "SELECT id,first_name,last_name,username,role,email,phone FROM users WHERE archived_at IS NULL ORDER BY "
      "last_name,first_name");
  std::vector<Account> accounts;
  while (rows.step())
    accounts.push_back({rows.column_text(0), rows.column_text(1), rows.column_text(2), rows.column_text(3),
                        rows.column_text(4), rows.column_text(5), rows.column_text(6)});
  return accounts;
}

void record_failure(sqlite::Connection& db, const std::string& id, const Failures& failures, std::string_view action) {
  sqlite::Savepoint transaction(db, "password_failure");
  db.execute("UPDATE users SET failed_attempts=?1,locked_until=?2 WHERE id=?3", failures.failed_attempts,
             failures.locked_until, id);
  database::audit(db, id, action, entity_user, id);
  transaction.commit();
}

void record_sign_in(sqlite::Connection& db, const std::string& id) {
  sqlite::Savepoint transaction(db, "sign_in");
  db.execute("UPDATE users SET failed_attempts=0,locked_until=0 WHERE id=?1", id);
  database::audit(db, id, "login", entity_user, id);
  transaction.commit();
}

void record_password_change(sqlite::Connection& db, const std::string& id, const std::string& password_hash) {
  sqlite::Savepoint transaction(db, "password_change");
  db.execute("UPDATE users SET password_hash=?1,failed_attempts=0,locked_until=0 WHERE id=?2", password_hash, id);
  database::audit(db, id, "password_changed", entity_user, id);
  transaction.commit();
}

domain::User insert_admin(sqlite::Connection& db, const std::string& first_name, const std::string& last_name,
                          const std::string& username, const std::string& password_hash) {
  domain::User admin{database::random_uuid(), first_name, last_name, username, domain::Role::admin, std::nullopt};
  sqlite::Savepoint transaction(db, "admin_created");
  db.execute(
      "INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) VALUES "
      "(?1,?2,?3,?4,?5,'admin',?6)",
      admin.id, first_name, last_name, username, password_hash, database::rfc3339_utc_now());
  database::audit(db, admin.id, "admin_created", entity_user, admin.id);
  transaction.commit();
  return admin;
}

void insert_user(sqlite::Connection& db, const NewAccount& account, const std::string& password_hash,
                 const std::string& actor_id) {
  const std::string id = database::random_uuid();
  sqlite::Savepoint transaction(db, "user_created");
  db.execute(
      "INSERT INTO users(id,first_name,last_name,username,password_hash,role,email,phone,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)",
      id, account.first_name, account.last_name, account.username, password_hash, common::spelling(account.role),
      account.email, account.phone, database::rfc3339_utc_now());
  database::audit(db, actor_id, "user_created", entity_user, id);
  transaction.commit();
}

void ensure_central_author(sqlite::Connection& db, std::string_view id, std::string_view name,
                           std::string_view created_at) {
  // Checked apart: an insertion reading its own table goes through a
  // temporary copy, and almost every author is already known.
  if (db.query_int_cached("SELECT EXISTS(SELECT 1 FROM users WHERE id=?1)", id) != 0) return;
  db.execute_cached(
      "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
      "SELECT ?1,?2,'',CASE WHEN EXISTS(SELECT 1 FROM users WHERE username=?1) THEN ?1||'@central' ELSE ?1 END,"
      "'cloud-login-disabled','technician',?3",
      id, name, created_at);
}

void store_central_account(sqlite::Connection& db, std::string_view id, std::string_view first_name,
                           std::string_view last_name, std::string_view role, std::string_view created_at) {
  db.execute(
      "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
      "VALUES(?1,?2,?5,?1,'cloud-login-disabled',?4,?3) ON CONFLICT(id) DO UPDATE SET "
      "first_name=excluded.first_name,last_name=excluded.last_name,role=excluded.role",
      id, first_name, created_at, role, last_name);
}

void update_names(sqlite::Connection& db, std::string_view id, std::string_view first_name, std::string_view last_name) {
  db.execute_cached(
      "UPDATE users SET first_name=?2,last_name=?3 WHERE id=?1 AND (first_name IS NOT ?2 OR last_name IS NOT ?3)", id,
      first_name, last_name);
}

}  // namespace users
