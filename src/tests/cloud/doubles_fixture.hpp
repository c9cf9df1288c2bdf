// A workstation in central mode talking to the loopback doubles of the
// identity provider and the central service: the in-memory keychain, the
// central layer started with the doubles' addresses, authority and permit
// key, the application state on the in-memory placeholder, and sign-in
// windows played by FollowingWindows. A suite against another identity
// provider sets `issuer_` (the central double then trusts its tokens) and
// the `browser_` that follows its pages before its first test.
#pragma once

#include "tests/refusal.hpp"

#include "cloud/cloud.hpp"
#include "account/guard.hpp"
#include "cloud/native/window.hpp"
#include "cloud/vault.hpp"
#include "startup/database.hpp"
#include "domain/app_error.hpp"
#include "platform/keychain.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "tests/cloud/following_windows.hpp"
#include "tests/database/fixture.hpp"

#include "testing/central_doubles.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


namespace central_doubles_testing {

/// One doubles process for the whole suite; every test starts the central
/// layer afresh on its own folder and keychain.
class DoublesWorkstation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { doubles_ = new doubles::CentralDoubles(); }
  static void TearDownTestSuite() {
    delete doubles_;
    doubles_ = nullptr;
  }

  DoublesWorkstation() {
    reset_doubles();
    start();
  }
  ~DoublesWorkstation() override {
    stop();
    platform::keychain::install(nullptr);
  }

  static void reset_doubles() {
    doubles_->control({{"op", "clear"}});
    doubles_->control({{"op", "set"},
                       {"auth", "approve"},
                       {"access_claims", nlohmann::json::object()},
                       {"id_claims", nlohmann::json::object()},
                       {"principal", nlohmann::json::object()},
                       {"permit", nlohmann::json::object()},
                       {"access_lifetime", 300},
                       {"subject", "sub-1"},
                       {"trust", issuer_.empty() ? nlohmann::json() : nlohmann::json(issuer_)}});
  }

  // The central layer started on the current folder and keychain, as a new process would.
  void start() {
    platform::keychain::install(keychain_);
    cloud::set_up_guard(false);
    app_ = std::make_unique<shell::App>(2, 8);
    cloud_ = cloud::init(data_dir(), false, {.identifier = "com.corvantile.studio", .config = config()});
    app_->states().manage(cloud_);
    app_->states().manage(std::make_shared<shell::AppState>(startup::open_database(":memory:")));
    app_->states().manage(std::shared_ptr<cloud::native::SignInWindows>(windows_));
  }
  void stop() {
    cloud_.reset();
    app_.reset();
    cloud::set_up_guard(false);
  }
  /// The next start of the program: the same folder and keychain.
  void restart() {
    stop();
    start();
  }
  /// Another workstation: a new folder and keychain, the doubles reset.
  void restart_fresh() {
    stop();
    ++run_;
    keychain_ = std::make_shared<platform::keychain::MemoryBackend>();
    reset_doubles();
    start();
  }
  std::filesystem::path data_dir() const { return folder_.path() / ("run-" + std::to_string(run_)); }
  shell::App& app() { return *app_; }

 public:
  static cloud::Config config() {
    return {doubles_->api(), issuer_.empty() ? doubles_->issuer() : issuer_, false, doubles_->permit_key(),
            doubles_->authority(), doubles_->documentary()};
  }
  std::string service() const { return *cloud::vault_service(); }
  std::optional<std::string> item(const std::string& account) {
    auto found = keychain_->read(service(), account);
    return found ? std::optional<std::string>(std::string(found->text())) : std::nullopt;
  }
  void put(const std::string& account, std::string_view bytes) {
    keychain_->write(service(), account, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  std::string vault_account(const std::string& subject = "sub-1") const { return cloud::vault_id(config(), subject); }
  std::optional<cloud::Vault> stored(const std::string& subject = "sub-1") {
    vault_backend_.emplace();
    return cloud::read_vault(*vault_backend_, vault_account(subject));
  }
  std::optional<cloud::Vault> in_memory() {
    std::lock_guard lock(cloud_->vault().mutex);
    return cloud_->vault().vault;
  }

  static doubles::CentralDoubles* doubles_;
  static inline std::string issuer_;  // empty: the doubles' own provider
  static inline FollowingWindows::Browser browser_;
  database_testing::TempFolder folder_;
  std::shared_ptr<platform::keychain::MemoryBackend> keychain_ = std::make_shared<platform::keychain::MemoryBackend>();
  std::shared_ptr<FollowingWindows> windows_ = std::make_shared<FollowingWindows>(doubles_->authority(), browser_);
  int run_ = 0;
  std::unique_ptr<shell::App> app_;
  std::shared_ptr<cloud::Cloud> cloud_;
  std::optional<cloud::vault::Native> vault_backend_;
};

inline doubles::CentralDoubles* DoublesWorkstation::doubles_ = nullptr;

using test_refusals::refusal_of;

}  // namespace central_doubles_testing
