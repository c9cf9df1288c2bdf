// A workstation for the project tests: the application state over a fresh
// database (in memory, or a file for the sqlite3 checks), the program's
// registry, local accounts of each role, and ways to bind the workstation
// and to seed rows of the tables the project commands read.
#pragma once

#include "domain/app_error.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/registry.hpp"
#include "tests/domain/app_error_print.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace projects_testing {

inline constexpr const char* organization = "0b7a4c3e-2f10-4d6a-9c1e-5f2a7b8c9d01";
inline constexpr const char* account = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";

/// The wall clock the store reads, set by hand; the monotonic clock stands.
class ManualClock final : public shell::Clock {
 public:
  Instant monotonic() const override { return Instant(std::chrono::hours(1)); }
  std::int64_t unix_seconds() const override { return unix_.load(); }
  void set(std::int64_t seconds) { unix_ = seconds; }

 private:
  std::atomic<std::int64_t> unix_{1'750'000'000};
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

/// The answer of one call: its JSON and whether it failed.
struct Reply {
  nlohmann::json value;
  std::vector<std::uint8_t> bytes;  // a binary answer
  bool failed = false;
  /// "code: message" of a failure, "" for a success.
  std::string refusal() const;
};

class Workstation : public testing::Test {
 protected:
  /// `database` is ":memory:" or a file path.
  explicit Workstation(const std::string& database = ":memory:");
  ~Workstation() override;

  Reply invoke(const std::string& name, const nlohmann::json& arguments);
  /// The same from the arguments' JSON text, for calls too large to build as a tree.
  Reply invoke_text(const std::string& name, std::string arguments);

  /// A local account of `role` (admin, technician, reader); answers its id.
  std::string add_user(const std::string& username, const std::string& role);
  /// Opens the session of that account.
  void sign_in(const std::string& user_id);

  /// The binding row of a central profile (organization, account above).
  void bind();
  /// A page-level access state and a grant, as an applied page leaves them.
  void allow_creation(bool can_create, std::int64_t issued_at, std::int64_t expires_at);
  void grant(const std::string& project, bool allowed, std::optional<std::string> role, std::int64_t issued_at,
             std::int64_t expires_at);

  /// A project row as save_project writes it; answers its id.
  std::string seed_project(const std::string& status = "active", const std::string& number = "P-1");

  std::int64_t scalar(const std::string& sql);
  void execute(const std::string& sql);
  std::int64_t now() const { return clock_->unix_seconds(); }

  ManualClock* clock_ = nullptr;  // owned by state_
  std::shared_ptr<shell::AppState> state_;
  shell::App app_;
  shell::Registry registry_;
  std::string admin_;   // signed in at the start
  std::string technician_;
  std::string reader_;
};

}  // namespace projects_testing
