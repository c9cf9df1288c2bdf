/*
 * Checks how the command line and the environment together become launch options, or a refusal
 * with its message. The tests go through one helper that passes a made-up environment, so
 * variables set on the machine cannot change a result. The groups of test-service variables are
 * tried in the same way: a full set is accepted, then copies of it with one thing missing or wrong
 * must be refused. Since a copy differs from an accepted set in a single point, a refusal can be
 * put down to that point.
 */
#include "app/options.hpp"

#include <gtest/gtest.h>

#include <map>

namespace options_test {

// The returned function owns its map, so it may outlive the caller's. A missing name gives nullopt
// while a name set to "" gives an empty string, a difference the key file test below relies on.
app::Environment environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// The arguments start after the program's name. Without a second parameter the environment holds
// just HOME, which lets the default directories resolve; a map passed in replaces that default
// entirely, so a test needing HOME must list it again.
std::expected<app::LaunchOptions, std::string> parse(std::vector<const char*> arguments,
                                                     std::map<std::string, std::string> values = {
                                                         {"HOME", "/home/agent"}}) {
  return app::parse_command_line(arguments, environment(std::move(values)));
}

TEST(LaunchOptions, DataAndCacheDirectoriesFollowXdgOrTheOption) {
  struct Case {
    std::vector<const char*> arguments;
    std::map<std::string, std::string> environment;
    std::filesystem::path data_dir;
    std::optional<std::filesystem::path> cache_dir;
  };
  // Relative paths are treated in two ways: one from an XDG variable is ignored in favour of HOME,
  // while one given to --data-dir is resolved against the current directory. The last two cases
  // have no HOME, so --data-dir alone must be enough to find both directories.
  const Case cases[] = {
      {{}, {{"HOME", "/home/agent"}}, "/home/agent/.local/share/com.corvantile.studio",
       "/home/agent/.cache/com.corvantile.studio"},
      {{}, {{"HOME", "/home/agent"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CACHE_HOME", "/cache"}},
       "/data/com.corvantile.studio", "/cache/com.corvantile.studio"},
      {{}, {{"HOME", "/home/agent"}, {"XDG_DATA_HOME", "relative"}, {"XDG_CACHE_HOME", "relative"}},
       "/home/agent/.local/share/com.corvantile.studio", "/home/agent/.cache/com.corvantile.studio"},
      // A test's data directory keeps its cache inside it, never the user's own.
      {{"--data-dir", "/tmp/studio"}, {{"XDG_CACHE_HOME", "/cache"}}, "/tmp/studio", "/tmp/studio/cache"},
      {{"--data-dir", "here"}, {{"XDG_DATA_HOME", "/data"}}, std::filesystem::current_path() / "here",
       std::filesystem::current_path() / "here" / "cache"},
  };
  for (const Case& c : cases) {
    const auto options = parse(c.arguments, c.environment);
    ASSERT_TRUE(options.has_value()) << options.error();
    EXPECT_EQ(options->data_dir, c.data_dir);
    EXPECT_EQ(options->cache_dir, c.cache_dir);
  }
}

TEST(LaunchOptions, ReadsEveryFlag) {
  auto options = parse({"--legacy-migration", "--serve", "--port", "8123"});
  ASSERT_TRUE(options.has_value());
  EXPECT_TRUE(options->legacy_migration);
  EXPECT_TRUE(options->serve);
  EXPECT_EQ(options->port, 8123);

  options = parse({});
  ASSERT_TRUE(options.has_value());
  EXPECT_FALSE(options->legacy_migration);
  EXPECT_FALSE(options->serve);
  // The port stays empty rather than taking a default value, so a caller can tell that none was
  // asked for.
  EXPECT_EQ(options->port, std::nullopt);
}

TEST(LaunchOptions, RefusesWhatItCannotUse) {
  // 0 and 65536 lie just outside the accepted range, and "80a" shows that digits followed by other
  // characters are not cut down to 80. A flag at the end of the line, without its value, gets the
  // same message as a bad value.
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"--serve", "--port"}, "--port needs a port number from 1 to 65535"},
      {{"--serve", "--port", "0"}, "--port needs a port number from 1 to 65535"},
      {{"--serve", "--port", "65536"}, "--port needs a port number from 1 to 65535"},
      {{"--serve", "--port", "80a"}, "--port needs a port number from 1 to 65535"},
      {{"--port", "8080"}, "--port is for the browser host: add --serve"},
      {{"--data-dir"}, "--data-dir needs a directory"},
      {{"--data-dir", ""}, "--data-dir needs a directory"},
      {{"--verbose"}, "unknown argument --verbose\nusage: corvantile-studio [--legacy-migration] [--data-dir DIR] "
                      "[--serve [--port N]]"},
  };
  for (const auto& [arguments, error] : cases) {
    const auto options = parse(arguments);
    ASSERT_FALSE(options.has_value());
    EXPECT_EQ(options.error(), error);
  }
  // The empty map takes away even the helper's HOME, leaving nothing to derive the data directory
  // from.
  EXPECT_EQ(parse({}, {}).error(), "cannot find the data directory: HOME is not set; give --data-dir");
}

TEST(LaunchOptions, TheTestServicesComeAllFourTogetherOverHttps) {
  const std::map<std::string, std::string> all{{"HOME", "/home/agent"},
                                               {"CORVANTILE_TEST_CENTRAL_API", "https://127.0.0.1:4431"},
                                               {"CORVANTILE_TEST_CENTRAL_ISSUER", "https://127.0.0.1:4432/realms/corvantile"},
                                               {"CORVANTILE_TEST_AUTHORITY", "/tmp/authority.pem"},
                                               {"CORVANTILE_TEST_PERMIT_KEY", "/tmp/permit.pem"}};
  const auto options = parse({}, all);
  ASSERT_TRUE(options.has_value());
  ASSERT_TRUE(options->central);
  EXPECT_EQ(options->central->api, "https://127.0.0.1:4431");
  EXPECT_EQ(options->central->issuer, "https://127.0.0.1:4432/realms/corvantile");
  EXPECT_EQ(options->central->authority, "/tmp/authority.pem");
  EXPECT_FALSE(parse({}).value().central) << "none without the variables";
  // Three of the four variables remain in each round, so a partial set is an error and does not
  // fall back silently to the built-in services.
  for (const char* left_out : {"CORVANTILE_TEST_CENTRAL_API", "CORVANTILE_TEST_CENTRAL_ISSUER",
                               "CORVANTILE_TEST_AUTHORITY", "CORVANTILE_TEST_PERMIT_KEY"}) {
    auto some = all;
    some.erase(left_out);
    EXPECT_FALSE(parse({}, some).has_value()) << left_out;
  }
  auto plain = all;
  plain["CORVANTILE_TEST_CENTRAL_API"] = "http://127.0.0.1:4431";
  EXPECT_FALSE(parse({}, plain).has_value()) << "HTTPS still required";
  // Starting again from the full set restores the HTTPS API address; otherwise that one would
  // cause the refusal and the issuer would go unchecked.
  plain = all;
  plain["CORVANTILE_TEST_CENTRAL_ISSUER"] = "http://127.0.0.1:4432/realms/corvantile";
  EXPECT_FALSE(parse({}, plain).has_value()) << "HTTPS still required";
  // The documentary service: the built-in one unless named, over HTTPS.
  EXPECT_EQ(options->central->documentary, "");
  // An optional addition to the four: they are accepted without it, as the check above shows, and
  // it may be added to them.
  auto documentary = all;
  documentary["CORVANTILE_TEST_DOCUMENTARY"] = "https://127.0.0.1:4433";
  EXPECT_EQ(parse({}, documentary).value().central->documentary, "https://127.0.0.1:4433");
  documentary["CORVANTILE_TEST_DOCUMENTARY"] = "http://127.0.0.1:4433";
  EXPECT_FALSE(parse({}, documentary).has_value()) << "HTTPS still required";
  // Its signing key: the built-in one unless a PEM file is named with the service.
  EXPECT_EQ(options->central->documentary_key, std::filesystem::path());
  // Back to HTTPS, since the address left by the previous check is refused whatever the key is.
  documentary["CORVANTILE_TEST_DOCUMENTARY"] = "https://127.0.0.1:4433";
  documentary["CORVANTILE_TEST_DOCUMENTARY_KEY"] = "/keys/documentary.pem";
  EXPECT_EQ(parse({}, documentary).value().central->documentary_key, "/keys/documentary.pem");
  auto key_alone = all;
  key_alone["CORVANTILE_TEST_DOCUMENTARY_KEY"] = "/keys/documentary.pem";
  EXPECT_FALSE(parse({}, key_alone).has_value()) << "the key goes with the documentary service";
  // Set to empty, not removed: an unset key is accepted, an empty one is refused. The service
  // address is still valid here, so the refusal concerns the key.
  documentary["CORVANTILE_TEST_DOCUMENTARY_KEY"] = "";
  EXPECT_FALSE(parse({}, documentary).has_value()) << "an empty key file name";
}

TEST(LaunchOptions, WeatherDoubleTakesAnHttpsOriginAndItsAuthorityTogether) {
  EXPECT_FALSE(parse({}).value().weather) << "the public services without the variables";
  const std::map<std::string, std::string> both{{"HOME", "/home/agent"},
                                                {"CORVANTILE_TEST_WEATHER", "https://127.0.0.1:4434"},
                                                {"CORVANTILE_TEST_WEATHER_AUTHORITY", "/tmp/weather.pem"}};
  const auto options = parse({}, both);
  ASSERT_TRUE(options.has_value()) << options.error();
  EXPECT_EQ(options->weather->origin, "https://127.0.0.1:4434");
  EXPECT_EQ(options->weather->authority, "/tmp/weather.pem");
  // Naming one group of doubles must not switch on another, so the weather pair is accepted
  // without the four central variables.
  EXPECT_FALSE(options->central) << "independent of the central doubles";
  for (const char* left_out : {"CORVANTILE_TEST_WEATHER", "CORVANTILE_TEST_WEATHER_AUTHORITY"}) {
    auto some = both;
    some.erase(left_out);
    EXPECT_FALSE(parse({}, some).has_value()) << left_out;
  }
  auto plain = both;
  plain["CORVANTILE_TEST_WEATHER"] = "http://127.0.0.1:4434";
  EXPECT_FALSE(parse({}, plain).has_value()) << "HTTPS required";
}

TEST(LaunchOptions, UpdateDoubleTakesAnHttpsOriginItsAuthorityAndKeyTogether) {
  EXPECT_FALSE(parse({}).value().update) << "the built-in update server without the variables";
  const std::map<std::string, std::string> all{{"HOME", "/home/agent"},
                                               {"CORVANTILE_TEST_UPDATE_SERVER", "https://127.0.0.1:4435"},
                                               {"CORVANTILE_TEST_UPDATE_AUTHORITY", "/tmp/update.pem"},
                                               {"CORVANTILE_TEST_UPDATE_KEY", "dW50cnVzdGVk"}};
  const auto options = parse({}, all);
  ASSERT_TRUE(options.has_value()) << options.error();
  EXPECT_EQ(options->update->host, "127.0.0.1");
  EXPECT_EQ(options->update->port, 4435);
  EXPECT_EQ(options->update->authority, "/tmp/update.pem");
  EXPECT_EQ(options->update->public_key, "dW50cnVzdGVk");
  EXPECT_TRUE(options->update->install_dir.empty()) << "the running program's folder";

  auto staged = all;
  staged["CORVANTILE_TEST_UPDATE_INSTALL_DIR"] = "/tmp/staged";
  // Without a port in the origin, the HTTPS default of 443 is expected.
  staged["CORVANTILE_TEST_UPDATE_SERVER"] = "https://updates.test";
  const auto with_folder = parse({}, staged);
  ASSERT_TRUE(with_folder.has_value()) << with_folder.error();
  EXPECT_EQ(with_folder->update->install_dir, "/tmp/staged");
  EXPECT_EQ(with_folder->update->port, 443);

  for (const char* left_out : {"CORVANTILE_TEST_UPDATE_SERVER", "CORVANTILE_TEST_UPDATE_AUTHORITY", "CORVANTILE_TEST_UPDATE_KEY"}) {
    auto some = all;
    some.erase(left_out);
    EXPECT_FALSE(parse({}, some).has_value()) << left_out;
  }
  // In order: no TLS, no host, a port of 0, a path after the port, a user name before the host,
  // and a port that is not a number. Just scheme, host and optional port are accepted, even where
  // the rest would form a valid URL.
  for (const char* origin : {"http://127.0.0.1:4435", "https://", "https://127.0.0.1:0", "https://127.0.0.1:4435/stable",
                             "https://user@127.0.0.1", "https://127.0.0.1:port"}) {
    auto wrong = all;
    wrong["CORVANTILE_TEST_UPDATE_SERVER"] = origin;
    EXPECT_FALSE(parse({}, wrong).has_value()) << origin;
  }
  // The install folder is optional beside the other three but means nothing alone, so it is
  // refused rather than ignored.
  auto folder_alone = std::map<std::string, std::string>{{"HOME", "/home/agent"},
                                                         {"CORVANTILE_TEST_UPDATE_INSTALL_DIR", "/tmp/staged"}};
  EXPECT_FALSE(parse({}, folder_alone).has_value()) << "a staged folder goes with the double";
}

}  // namespace options_test
