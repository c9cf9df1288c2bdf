/*
 * Gives the account tests a real application state over an in-memory database and a clock they
 * control. The state owns the clock, while the fixture keeps a plain pointer to it to move time or
 * plant an action. Accounts are inserted straight into the table, past the rules and the audit
 * trail of the commands, and the helpers that look at results read the same store the commands
 * write to.
 */
#include "tests/accounts/fixture.hpp"

#include "startup/database.hpp"
#include "shell/security_password.hpp"

namespace accounts_testing {
namespace {

// Hands the ownership to the caller and leaves the address in `observer`, which stays valid as
// long as the new owner keeps the clock.
std::unique_ptr<FakeClock> fresh_clock(FakeClock*& observer) {
  auto clock = std::make_unique<FakeClock>();
  observer = clock.get();
  return clock;
}

}  // namespace

std::int64_t FakeClock::unix_seconds() const {
  std::function<void()> action;
  {
    std::lock_guard held(hook_mutex_);
    // Taking the action out before running it makes it run once, even if it reads the clock
    // itself.
    action = std::exchange(hook_, nullptr);
  }
  // Runs with the mutex released, so the action may read the clock or plant another action without
  // a deadlock. The time is loaded afterwards, so a move of the clock made by the action shows in
  // this very reading.
  if (action) action();
  return unix_.load();
}

void FakeClock::at_next_unix_reading(std::function<void()> action) {
  std::lock_guard held(hook_mutex_);
  // An action still waiting is replaced, not queued.
  hook_ = std::move(action);
}

// The pointer is declared before the state, so it is set to null first and then filled by
// fresh_clock. In the other order the null would overwrite the address.
Workstation::Workstation() : clock_(nullptr), state_(startup::open_database(":memory:"), fresh_clock(clock_)) {}

std::string Workstation::add_account(const std::string& username, const std::string& password, const std::string& role,
                                     const std::string& last_name, const std::string& first_name) {
  // A predictable id, "id-amartin" for "amartin", lets tests name it without a query.
  const std::string id = "id-" + username;
  const std::string hash = security::hash(password);
  execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) VALUES ('" + id + "','" +
          first_name + "','" + last_name + "','" + username + "','" + hash + "','" + role +
          "','2024-01-01T00:00:00+00:00')");
  return id;
}

void Workstation::add_remote_author(const std::string& id, const std::string& name) {
  // The whole name goes into the first name and the last name stays empty, which puts such rows
  // first in the account list.
  execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) VALUES ('" + id + "','" +
          name + "','','" + id + "','cloud-login-disabled','technician','2024-01-01T00:00:00+00:00')");
}

std::int64_t Workstation::scalar(const std::string& sql) {
  return state_.with_store("", [&](shell::Store& store) { return store.connection.query_int(sql); });
}

std::optional<std::string> Workstation::text(const std::string& sql) {
  return state_.with_store("", [&](shell::Store& store) { return store.connection.query_optional_text(sql); });
}

void Workstation::execute(const std::string& sql) {
  state_.with_store("", [&](shell::Store& store) { store.connection.execute(sql); });
}

users::Failures Workstation::failures_of(const std::string& username) {
  return {scalar("SELECT failed_attempts FROM users WHERE username='" + username + "'"),
          scalar("SELECT locked_until FROM users WHERE username='" + username + "'")};
}

std::vector<std::string> Workstation::audit_actions() {
  return state_.with_store("", [](shell::Store& store) {
    std::vector<std::string> actions;
    // The row id gives the order of writing even when events carry the same time.
    auto rows = store.connection.prepare("SELECT action FROM audit_events ORDER BY rowid");
    while (rows.step()) actions.push_back(rows.column_text(0));
    return actions;
  });
}

bool Workstation::has_session() {
  return state_.with_store("", [](shell::Store& store) { return store.session.has_value(); });
}

}  // namespace accounts_testing
