// The central account layer's start: the keychain service name, the ten
// steps of cloud::init with the instance lock, the mode's effect on
// enabled/compatibility/root, the configuration's namespace and HTTP client,
// the keychain entry, io_error's log line and its filtering of secrets, and
// the exit handshake of the recovery drafts.
#include "cloud/cloud.hpp"
#include "account/central.hpp"
#include "account/guard.hpp"
#include "cloud/recovery.hpp"
#include "domain/app_error.hpp"
#include "domain/log.hpp"
#include "shell/app.hpp"
#include "shell/paths.hpp"
#include "tests/database/fixture.hpp"
#include "tests/file_contents.hpp"

#include "common/verifying_key.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace cloud_test {

namespace fs = std::filesystem;
using domain::AppError;
using domain::ErrorKind;

const std::string storage_refusal(account::io_error_message);

// The AppError `action` throws, as {kind, message}.
template <class Action>
std::pair<ErrorKind, std::string> refusal_of(Action&& action) {
  try {
    action();
  } catch (const AppError& error) {
    return {error.kind(), error.message()};
  }
  return {ErrorKind::Validation, "no refusal"};
}

mode_t mode_of(const fs::path& path) {
  struct stat status{};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// Every test starts the layer afresh, as a new process would.
class CloudStart : public ::testing::Test {
 protected:
  CloudStart() { cloud::set_up_guard(false); }
  ~CloudStart() override { cloud::set_up_guard(false); }
  std::shared_ptr<cloud::Cloud> start(const fs::path& data_dir, bool legacy = true) {
    cloud::set_up_guard(false);
    return cloud::init(data_dir, legacy);
  }
  database_testing::TempFolder folder_;
};

TEST_F(CloudStart, TheServiceNameFollowsTheApplicationIdentifier) {
  EXPECT_EQ(cloud::service_name_for("com.corvantile.studio.localtest"), "com.corvantile.studio.cloud.v1");
  EXPECT_EQ(cloud::service_name_for("com.corvantile.studio"),
            "com.corvantile.studio.cloud.v2.28aec88222470a03d3f35e6d5a08ab8ee28eb6a3f7e370e1bd9e0d9ed011a8cd");
  const std::string same_length = "com.corvantile.studio.localtesT";
  EXPECT_EQ(cloud::service_name_for(same_length), "com.corvantile.studio.cloud.v2." + cloud::digest(same_length));

  EXPECT_FALSE(cloud::vault_service());
  EXPECT_EQ(refusal_of([] { cloud::entry("x"); }),
            std::pair(ErrorKind::Session, std::string("Coffre de cette installation non initialisé")));
  const auto held = cloud::init(folder_.path(), true, {.identifier = "com.corvantile.studio.localtest"});
  EXPECT_EQ(cloud::vault_service(), "com.corvantile.studio.cloud.v1");
  EXPECT_EQ(cloud::entry("active:x").service(), "com.corvantile.studio.cloud.v1");
  // Once per process: a second start is refused before it touches anything.
  EXPECT_EQ(refusal_of([&] { cloud::init(folder_.path() / "other", true); }),
            std::pair(ErrorKind::Storage, storage_refusal));
  EXPECT_FALSE(fs::exists(folder_.path() / "other"));
}

TEST_F(CloudStart, TheInstanceLockIsHeldForAsLongAsTheStateLives) {
  const auto data_dir = folder_.path() / "data" / "nested";
  {
    const auto first = start(data_dir);
    EXPECT_EQ(first->profiles(), data_dir / "cloud-profiles");
    EXPECT_EQ(mode_of(data_dir / "cloud-profiles"), 0700u);
    EXPECT_EQ(mode_of(data_dir / "cloud-profiles" / "client.lock"), 0600u);
    // The lock belongs to the open file: a second taker is refused, even here.
    EXPECT_EQ(refusal_of([&] { start(data_dir); }),
              std::pair(ErrorKind::Session, std::string(cloud::already_running)));
  }
  std::ofstream(data_dir / "cloud-profiles" / "client.lock") << "left by an earlier run";
  EXPECT_NO_THROW(start(data_dir)) << "dropping the state releases the lock; the old file is reused";
  EXPECT_EQ(test_files::contents<std::string>(data_dir / "cloud-profiles" / "client.lock"), "left by an earlier run")
      << "never truncated";
}

TEST_F(CloudStart, WhatCannotBeMadeOrIsALinkStopsTheStart) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
  };
  const Case cases[] = {
      {"a file where the profiles folder belongs",
       [](const fs::path& data) {
         fs::create_directories(data);
         std::ofstream(data / "cloud-profiles") << "x";
       }},
      {"a folder where the lock file belongs",
       [](const fs::path& data) { fs::create_directories(data / "cloud-profiles" / "client.lock"); }},
      {"a lock file that links to a file",
       [](const fs::path& data) {
         fs::create_directories(data / "cloud-profiles");
         std::ofstream(data / "target") << "x";
         fs::create_symlink(data / "target", data / "cloud-profiles" / "client.lock");
       }},
      {"a lock file that links to nothing",
       [](const fs::path& data) {
         fs::create_directories(data / "cloud-profiles");
         fs::create_symlink(data / "missing", data / "cloud-profiles" / "client.lock");
       }},
  };
  int index = 0;
  for (const Case& c : cases) {
    const fs::path data = folder_.path() / std::to_string(index++);
    c.prepare(data);
    EXPECT_EQ(refusal_of([&] { start(data); }), std::pair(ErrorKind::Storage, storage_refusal)) << c.what;
  }
  EXPECT_FALSE(fs::exists(folder_.path() / "3" / "missing")) << "no file made through the link";
}

TEST_F(CloudStart, TheModeDecidesEnabledCompatibilityAndRoot) {
  shell::App app(1, 1);
  app.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{folder_.path(), std::nullopt}));
  EXPECT_FALSE(account::enabled());

  {
    const auto local = start(folder_.path(), true);
    EXPECT_FALSE(account::enabled());
    EXPECT_FALSE(account::development());
    EXPECT_NO_THROW(account::compatibility());
    EXPECT_EQ(account::root(app), folder_.path());
  }
  const auto central = start(folder_.path(), false);
  EXPECT_TRUE(account::enabled());
  EXPECT_FALSE(account::development());
  EXPECT_EQ(refusal_of([] { account::compatibility(); }),
            std::pair(ErrorKind::Session, std::string("Commande locale historique indisponible dans le parcours central.")));
  EXPECT_EQ(refusal_of([&] { account::root(app); }), std::pair(ErrorKind::Session, std::string(account::locked_message)));
  EXPECT_EQ(central->config().api, cloud::Config::built_in().api);
}

TEST(CloudConfig, TheNamespaceTiesTheServiceAndTheIssuer) {
  cloud::Config config{"https://api.example.test", "https://id.example.test/realms/corvantile", false, ""};
  EXPECT_EQ(config.keychain_namespace(), "6e5dd3e76d2e3c47c08dfff8a3d4875b5aa80bbb3e678d2386c96c6de947bc09");
  cloud::Config other = config;
  other.issuer = "https://id.example.test/realms/corvantilf";
  EXPECT_NE(other.keychain_namespace(), config.keychain_namespace());
  // Moving a byte between the two addresses changes the namespace too.
  cloud::Config shifted{"https://api.example.tes", "thttps://id.example.test/realms/corvantile", false, ""};
  EXPECT_NE(shifted.keychain_namespace(), config.keychain_namespace());
}

TEST(CloudConfig, TheBuiltInSettingsAreHttpsAndTheirPermitKeyParses) {
  const cloud::Config config = cloud::Config::built_in();
  EXPECT_TRUE(config.api.starts_with("https://"));
  EXPECT_TRUE(config.issuer.starts_with("https://"));
  EXPECT_TRUE(config.issuer.ends_with("/realms/corvantile"));
  EXPECT_TRUE(std::string(cloud::origin()).starts_with("https://"));
  EXPECT_FALSE(config.development);
  EXPECT_EQ(config.permit_key.size(), 113u);
  EXPECT_NO_THROW(config.permit_verifying_key());
  cloud::Config broken = config;
  broken.permit_key = "not a key";
  EXPECT_THROW(broken.permit_verifying_key(), std::logic_error);
}

TEST(CloudConfig, TheCentralClientSpeaksOnlyHttps) {
  const net::HttpClient client = cloud::Config::built_in().http();
  EXPECT_TRUE(client.limits().https_only);
  EXPECT_EQ(client.limits().connect, std::chrono::seconds(5));
  EXPECT_EQ(client.limits().whole, std::chrono::seconds(15));
  try {
    client.send({.url = "http://127.0.0.1:9/v1/session"});
    ADD_FAILURE() << "a plain HTTP address was sent";
  } catch (const net::HttpFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find("nsupported"), std::string::npos) << failure.what();
  }
  EXPECT_THROW(client.send({.url = "https://127.0.0.1:9/v1/session"}), net::HttpFailure) << "nobody listens";
}

// io_error's one line, read back from the log.
class IoErrorLog : public ::testing::Test {
 protected:
  IoErrorLog() : log_(domain::logger("corvantile_studio_lib::cloud")), kept_(log_->sinks()) {
    log_->sinks().assign({std::make_shared<spdlog::sinks::ostream_sink_mt>(captured_)});
    log_->set_pattern("%l %v");
  }
  ~IoErrorLog() override { log_->sinks() = kept_; }
  std::string lines() const { return captured_.str(); }
  std::ostringstream captured_;
  std::shared_ptr<spdlog::logger> log_;
  std::vector<spdlog::sink_ptr> kept_;
};

TEST_F(IoErrorLog, EachFailureIsOneLineAndTheFixedMessage) {
  const AppError error = account::io_error(account::Failure::file, "No such file or directory");
  const int line = __LINE__ - 1;
  EXPECT_EQ(error, AppError::storage(storage_refusal));
  EXPECT_EQ(lines(), fmt::format("error Stockage local refusé ({}:{}) [file] No such file or directory\n", __FILE__, line));

  captured_.str("");
  const std::vector<std::uint8_t> key(31, 0x41);  // a key of the wrong length, "AAAA..."
  EXPECT_EQ(account::io_error(key), AppError::storage(storage_refusal));
  EXPECT_TRUE(lines().ends_with(") [bytes] \n")) << lines();
  EXPECT_EQ(lines().find("AAAA"), std::string::npos);
}

TEST_F(IoErrorLog, NoTokenKeyOrSecretReachesTheLog) {
  const std::string jwt =
      "eyJhbGciOiJSUzI1NiIsImtpZCI6ImsxIn0.eyJzdWIiOiJzdWItMSIsImV4cCI6MTcwMDAwMDAwMH0.c2lnbmF0dXJlLWJ5dGVz";
  const std::string refresh = "8xLOxBtZp8";  // short, but named
  const std::string detail = "JSON parse error at line 1: {\"access_token\":\"" + jwt + "\",\"refresh_token\":\"" +
                             refresh + "\",\"token_type\":\"Bearer\"} after Authorization: Bearer " + jwt +
                             " password=hunter2 client_secret: s3cr3t profile-key:4f1c2b9a8d7e6f5a4b3c2d1e0f9a8b7c";
  account::io_error(account::Failure::json, detail);
  const std::string logged = lines();
  for (const std::string& secret : {jwt.substr(0, 20), jwt.substr(40, 20), refresh, std::string("hunter2"),
                                    std::string("s3cr3t"), std::string("4f1c2b9a8d7e")})
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " in " << logged;
  EXPECT_NE(logged.find("[json] JSON parse error at line 1"), std::string::npos) << logged;
}

TEST(RedactDetail, KeepsPlainDescriptionsAndCutsAt300) {
  struct Case {
    std::string detail;
    std::string logged;
  };
  const Case cases[] = {
      {"Permission denied: /home/anne/.local/share/com.corvantile.studio/cloud-profiles/client.lock",
       "Permission denied: /home/anne/.local/share/com.corvantile.studio/cloud-profiles/client.lock"},
      {"Couldn't connect to server", "Couldn't connect to server"},
      {"id_token=abc", "id_token=[redacted]"},
      {"\"code\": \"x1\"", "\"code\": \"[redacted]\""},
      {"value dGhpcyBpcyBhIHNlY3JldCBrZXkgMTIz end", "value [redacted] end"},
      {"HTTP status 503", "HTTP status 503"},
      {std::string(400, 'a'), std::string(300, 'a')},
      {std::string(299, 'a') + "é", std::string(299, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(account::redact_detail(c.detail), c.logged) << c.detail;
}

TEST(RecoveryHandshake, TheExitIsConfirmedOnlyAfterItWasRequested) {
  using namespace cloud::recovery;
  EXIT_REQUESTED = false;
  EXIT_CONFIRMED = false;
  shell::App app(1, 1);
  std::vector<std::string> events;
  std::vector<int> exits;
  app.route([&](std::string_view event, std::string_view payload) { events.push_back(fmt::format("{} {}", event, payload)); },
            [&](int code) { exits.push_back(code); });

  try {
    confirm_exit(app);
    ADD_FAILURE() << "confirmed without a request";
  } catch (const AppError& error) {
    EXPECT_EQ(error, AppError::session("Aucune fermeture demandée"));
  }
  EXPECT_FALSE(EXIT_CONFIRMED);

  request_exit(app);
  request_exit(app);
  EXPECT_TRUE(EXIT_REQUESTED);
  EXPECT_EQ(events, (std::vector<std::string>{"cloud-recovery-before-exit null", "cloud-recovery-before-exit null"}));
  EXPECT_TRUE(exits.empty());

  confirm_exit(app);
  EXPECT_TRUE(EXIT_CONFIRMED);
  EXPECT_EQ(exits, std::vector<int>{0});
  EXIT_REQUESTED = false;
  EXIT_CONFIRMED = false;
}

}  // namespace cloud_test
