// A workstation bound to a central account with a live central session,
// against the central service double: the in-memory keychain, the central
// layer started with the doubles' addresses and authority, a vault (in the
// keychain and in memory, its bearer one the double accepts, its principal
// the signed-in user's) and an open session for organization
// `central_session::organization`, the
// program's registry over an in-memory database holding the binding row
// and the technician "u" (Anne Martin, amartin) signed in.
#pragma once

#include "cloud/cloud.hpp"
#include "account/guard.hpp"
#include "account/guard_state.hpp"
#include "cloud/vault.hpp"
#include "commands/all.hpp"
#include "startup/database.hpp"
#include "platform/keychain.hpp"
#include "doors/project_access.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/registry.hpp"
#include "tests/database/fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include "testing/central_doubles.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace central_session {

inline constexpr const char* organization = "0b7a4c3e-2f10-4d6a-9c1e-5f2a7b8c9d01";

class CentralSession : public testing::Test {
 protected:
  CentralSession() : app_(1, 1), registry_(app_) {
    platform::keychain::install(keychain_);
    cloud::set_up_guard(false);
    const cloud::Config config{doubles_.api(), doubles_.issuer(), false, doubles_.permit_key(), doubles_.authority()};
    cloud_ = cloud::init(folder_.path(), false, {.identifier = "com.corvantile.studio", .config = config});
    app_.states().manage(cloud_);
    const auto profile = folder_.path() / "profile";
    std::filesystem::create_directories(profile);
    const std::string identity = cloud::vault_id(config, "sub-1");
    const std::int64_t now = project_access::now();
    cloud::Vault vault;
    vault.tokens.access_token = doubles_.mint(
        {{"alg", "RS256"}, {"kid", "k1"}},
        {{"iss", doubles_.issuer()}, {"sub", "sub-1"}, {"aud", "corvantile-api"}, {"exp", now + 3600}, {"iat", now}});
    vault.access_expires = now + 3600;
    vault.subject = "sub-1";
    vault.device = "device-1";
    vault.device_proof = std::string(64, 'd');
    vault.organization = organization;
    cloud::save_vault(identity, vault);
    {
      std::lock_guard lock(cloud_->vault().mutex);
      cloud_->vault().vault = vault;
    }
    // The central session's principal speaks for the signed-in user below.
    doubles_.control({{"op", "set"}, {"principal", {{"id", "u"}}}});
    account::open_session({profile, identity, now + 86400, now}, account::session_epoch());

    state_ = std::make_shared<shell::AppState>(startup::open_database(":memory:"));
    app_.states().manage(state_);
    commands::register_all(registry_);
    state_->with_store("", [&](shell::Store& store) {
      auto& db = store.connection;
      db.execute_batch(
          "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
          "VALUES('u','Anne','Martin','amartin','cloud-login-disabled','technician','t')");
      db.execute(
          "INSERT INTO cloud_profile_binding VALUES(1,'production','issuer','sub-1','acc-1',?1,'device-1')",
          organization);
      domain::User user;
      user.id = "u";
      user.role = domain::Role::technician;
      store.session = shell::Session{user, store.clock().monotonic()};
    });
  }
  ~CentralSession() override {
    platform::keychain::install(nullptr);
    cloud::set_up_guard(false);
  }

  /// The answer of one call: "" for a success, "code: message" for a refusal.
  std::string refusal(const std::string& name, const nlohmann::json& arguments, nlohmann::json* value = nullptr) {
    auto outcome = shell::testing::call(registry_, name, arguments.dump());
    if (!outcome) return "no answer";
    if (outcome->answer.form != shell::Answer::Form::Failure) {
      if (value != nullptr) *value = nlohmann::json::parse(outcome->answer.json);
      return "";
    }
    const nlohmann::json refused = nlohmann::json::parse(outcome->answer.json);
    return refused["code"].get<std::string>() + ": " + refused["message"].get<std::string>();
  }
  std::int64_t count(const std::string& sql) {
    return state_->with_store("", [&](shell::Store& s) { return s.connection.query_int(sql); });
  }

  doubles::CentralDoubles doubles_;
  database_testing::TempFolder folder_;
  std::shared_ptr<platform::keychain::MemoryBackend> keychain_ = std::make_shared<platform::keychain::MemoryBackend>();
  shell::App app_;
  shell::Registry registry_;
  std::shared_ptr<cloud::Cloud> cloud_;
  std::shared_ptr<shell::AppState> state_;
};

}  // namespace central_session
