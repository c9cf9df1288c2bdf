// The command line of the program.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace app {

/// The central services of a test run, from CORVANTILE_TEST_CENTRAL_API,
/// CORVANTILE_TEST_CENTRAL_ISSUER (HTTPS addresses), CORVANTILE_TEST_AUTHORITY
/// (a PEM file: the one authority trusted) and CORVANTILE_TEST_PERMIT_KEY (a
/// PEM file: the permit key), all four or none; with them,
/// CORVANTILE_TEST_DOCUMENTARY (an HTTPS address) may name the documentary
/// service, and with it CORVANTILE_TEST_DOCUMENTARY_KEY (a PEM file) the key
/// its signing double signs procedure packages with.
struct CentralOverride {
  std::string api;
  std::string issuer;
  std::filesystem::path authority;
  std::filesystem::path permit_key;
  std::string documentary;  // empty: the built-in origin
  std::filesystem::path documentary_key;  // empty: the built-in documentary key
};

/// Tests: one origin serving both weather services, and the one authority trusted for it.
struct WeatherOverride {
  std::string origin;
  std::filesystem::path authority;
};

/// Tests: the update server double, from CORVANTILE_TEST_UPDATE_SERVER (an
/// HTTPS origin, reached as that host on port 443), CORVANTILE_TEST_UPDATE_AUTHORITY
/// (a PEM file: the one authority trusted) and CORVANTILE_TEST_UPDATE_KEY (the
/// base64 of its minisign public key file), all three or none; with them,
/// CORVANTILE_TEST_UPDATE_INSTALL_DIR may name a staged program folder that
/// installations apply to.
struct UpdateOverride {
  std::string host;  // the origin's host, the only one packages come from
  std::uint16_t port = 443;
  std::filesystem::path authority;
  std::string public_key;
  std::filesystem::path install_dir;  // empty: the running program's folder
};

struct LaunchOptions {
  bool legacy_migration = false;     // --legacy-migration: the central account is off
  bool serve = false;                // --serve: the browser host instead of the window
  std::optional<std::uint16_t> port; // --port N (with --serve); a free port otherwise
  std::filesystem::path data_dir;    // --data-dir DIR, else $XDG_DATA_HOME/com.corvantile.studio
  // $XDG_CACHE_HOME/com.corvantile.studio; with --data-dir, "cache" inside it,
  // so that a test's clean-up never reaches the user's own cache.
  std::optional<std::filesystem::path> cache_dir;
  std::optional<CentralOverride> central;  // tests: their doubles in place of the built-in services
  std::optional<WeatherOverride> weather;  // tests: the weather double in place of the public services
  std::optional<UpdateOverride> update;    // tests: the update server double in place of the built-in one
};

/// Looks up an environment variable; none when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;

/// A port number from 1 to 65535 in decimal digits alone.
std::optional<std::uint16_t> parse_port(std::string_view text);

/// Reads the arguments after the program name; the error is a line for standard error.
std::expected<LaunchOptions, std::string> parse_command_line(std::span<const char* const> arguments,
                                                             const Environment& environment);

/// The process environment.
std::optional<std::string> process_environment(const char* name);

inline constexpr std::string_view usage =
    "usage: corvantile-studio [--legacy-migration] [--data-dir DIR] [--serve [--port N]]";

}  // namespace app
