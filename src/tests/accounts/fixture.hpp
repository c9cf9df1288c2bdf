// A workstation working alone for the session and account tests: the
// application state over a fresh in-memory database, with clocks the test
// moves by hand, and a few ways to look into the users table and the trail.
#pragma once

#include "account/guard.hpp"
#include "cloud/cloud.hpp"
#include "domain/app_error.hpp"
#include "shell/app_state.hpp"
#include "shell/users.hpp"
#include "tests/domain/app_error_print.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace accounts_testing {

class FakeClock final : public shell::Clock {
 public:
  Instant monotonic() const override { return Instant(std::chrono::nanoseconds(monotonic_.load())); }
  std::int64_t unix_seconds() const override;

  void advance(std::chrono::nanoseconds by) { monotonic_ += by.count(); }
  void set_unix(std::int64_t seconds) { unix_ = seconds; }
  void advance_unix(std::int64_t seconds) { unix_ += seconds; }
  std::int64_t unix_now() const { return unix_.load(); }
  /// Runs `action` once, at the next reading of the wall clock.
  void at_next_unix_reading(std::function<void()> action);

 private:
  std::atomic<std::int64_t> monotonic_{1'000'000'000'000};  // nanoseconds of uptime
  std::atomic<std::int64_t> unix_{1'750'000'000};
  mutable std::mutex hook_mutex_;
  mutable std::function<void()> hook_;
};

/// The error `action` throws, or none.
template <class Action>
std::optional<domain::AppError> error_of(Action&& action) {
  try {
    action();
  } catch (const domain::AppError& error) {
    return error;
  }
  return std::nullopt;
}

class Workstation : public testing::Test {
 protected:
  Workstation();
  ~Workstation() override { cloud::set_up_guard(false); }

  /// Inserts a local account with `password` hashed; answers its id.
  std::string add_account(const std::string& username, const std::string& password,
                          const std::string& role = "technician", const std::string& last_name = "Martin",
                          const std::string& first_name = "Anne");
  /// Inserts a row as a remote author's (no password, id as user name).
  void add_remote_author(const std::string& id, const std::string& name);

  std::int64_t scalar(const std::string& sql);
  std::optional<std::string> text(const std::string& sql);
  void execute(const std::string& sql);
  users::Failures failures_of(const std::string& username);
  /// The actions of the audit trail in the order written.
  std::vector<std::string> audit_actions();
  /// Whether the store holds a session, without checking it.
  bool has_session();

  FakeClock* clock_;  // owned by state_
  shell::AppState state_;
};

}  // namespace accounts_testing
