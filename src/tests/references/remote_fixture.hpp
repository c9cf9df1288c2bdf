// The remote commands through the registry: an application over an
// in-memory database, a fake clock and a data folder, with the user "u"
// (Anne Martin) signed in by sign_in.
#pragma once

#include "commands/all.hpp"
#include "shell/app_state.hpp"
#include "shell/paths.hpp"
#include "tests/accounts/fixture.hpp"
#include "tests/local_storage/fixtures.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include "startup/database.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace references_testing {

class RemoteCommandsFixture : public testing::Test {
 protected:
  /// The data folder is `data`, or a scratch folder when empty; the
  /// database is the file `database`, or one in memory.
  explicit RemoteCommandsFixture(std::filesystem::path data = {}, const std::string& database = ":memory:")
      : folder_(data.empty() ? data_.path() : std::move(data)), app_(1, 1), registry_(app_) {
    auto clock = std::make_unique<accounts_testing::FakeClock>();
    clock_ = clock.get();
    state_ = std::make_shared<shell::AppState>(startup::open_database(database), std::move(clock));
    app_.states().manage(state_);
    app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{folder_, std::nullopt}));
    commands::register_all(registry_);
  }

  void execute(const std::string& sql) {
    state_->with_store("", [&](shell::Store& store) { store.connection.execute(sql); });
  }
  void sign_in(domain::Role role) {
    state_->with_store("", [&](shell::Store& store) {
      store.session = shell::Session{domain::User{"u", "Anne", "Martin", "amartin", role, std::nullopt},
                                     store.clock().monotonic()};
    });
  }
  shell::Clock::Instant last_activity() {
    return state_->with_store("", [](shell::Store& store) { return store.session->last_activity; });
  }
  nlohmann::json invoke(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object()) {
    auto outcome = shell::testing::call(registry_, name, arguments.dump());
    EXPECT_TRUE(outcome.has_value()) << name;
    return outcome ? nlohmann::json::parse(outcome->answer.json) : nlohmann::json();
  }

  storage_test::ScratchDir data_;
  std::filesystem::path folder_;  // the application's data folder
  shell::App app_;
  shell::Registry registry_;
  accounts_testing::FakeClock* clock_ = nullptr;
  std::shared_ptr<shell::AppState> state_;
};

}  // namespace references_testing
