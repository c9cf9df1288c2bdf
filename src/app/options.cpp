#include "app/options.hpp"

#include "app/context.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace app {

namespace {

// The XDG base directory for data: $XDG_DATA_HOME when it is an absolute path,
// else $HOME/.local/share.
std::expected<std::filesystem::path, std::string> default_data_dir(const Environment& environment) {
  if (auto xdg = environment("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg) / bundle_identifier;
  if (auto home = environment("HOME"); home && std::filesystem::path(*home).is_absolute())
    return std::filesystem::path(*home) / ".local" / "share" / bundle_identifier;
  return std::unexpected("cannot find the data directory: HOME is not set; give --data-dir");
}

// The XDG base directory for the cache: $XDG_CACHE_HOME when it is an absolute
// path, else $HOME/.cache; none without either.
std::optional<std::filesystem::path> default_cache_dir(const Environment& environment) {
  if (auto xdg = environment("XDG_CACHE_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg) / bundle_identifier;
  if (auto home = environment("HOME"); home && std::filesystem::path(*home).is_absolute())
    return std::filesystem::path(*home) / ".cache" / bundle_identifier;
  return std::nullopt;
}

// "https://HOST[:PORT]" with nothing after: its host and port.
std::optional<std::pair<std::string, std::uint16_t>> https_origin(std::string_view text) {
  constexpr std::string_view scheme = "https://";
  if (!text.starts_with(scheme)) return std::nullopt;
  text.remove_prefix(scheme.size());
  const std::size_t colon = text.find(':');
  const std::string_view host = text.substr(0, colon);
  if (host.empty() || host.find_first_of("/?#@[]") != std::string_view::npos) return std::nullopt;
  if (colon == std::string_view::npos) return std::pair{std::string(host), std::uint16_t{443}};
  const auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  return std::pair{std::string(host), *port};
}

}  // namespace

std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}


std::expected<LaunchOptions, std::string> parse_command_line(std::span<const char* const> arguments,
                                                             const Environment& environment) {
  LaunchOptions options;
  std::optional<std::filesystem::path> data_dir;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    if (argument == "--legacy-migration") {
      options.legacy_migration = true;
    } else if (argument == "--serve") {
      options.serve = true;
    } else if (argument == "--port") {
      const auto text = value();
      options.port = text ? parse_port(*text) : std::nullopt;
      if (!options.port) return std::unexpected("--port needs a port number from 1 to 65535");
    } else if (argument == "--data-dir") {
      const auto text = value();
      if (!text || text->empty()) return std::unexpected("--data-dir needs a directory");
      data_dir = std::filesystem::absolute(*text);
    } else {
      return std::unexpected("unknown argument " + std::string(argument) + "\n" + std::string(usage));
    }
  }
  if (options.port && !options.serve) return std::unexpected("--port is for the browser host: add --serve");

  const auto api = environment("CORVANTILE_TEST_CENTRAL_API");
  const auto issuer = environment("CORVANTILE_TEST_CENTRAL_ISSUER");
  const auto authority = environment("CORVANTILE_TEST_AUTHORITY");
  const auto permit_key = environment("CORVANTILE_TEST_PERMIT_KEY");
  const auto documentary_key = environment("CORVANTILE_TEST_DOCUMENTARY_KEY");
  if (documentary_key && (documentary_key->empty() || !environment("CORVANTILE_TEST_DOCUMENTARY")))
    return std::unexpected("CORVANTILE_TEST_DOCUMENTARY_KEY (a PEM file) goes with CORVANTILE_TEST_DOCUMENTARY");
  if (api || issuer || authority || permit_key) {
    if (!api || !issuer || !authority || !permit_key || !api->starts_with("https://") ||
        !issuer->starts_with("https://") || authority->empty() || permit_key->empty())
      return std::unexpected(
          "CORVANTILE_TEST_CENTRAL_API and CORVANTILE_TEST_CENTRAL_ISSUER (HTTPS addresses), CORVANTILE_TEST_AUTHORITY "
          "and CORVANTILE_TEST_PERMIT_KEY (PEM files) go together");
    const auto documentary = environment("CORVANTILE_TEST_DOCUMENTARY");
    if (documentary && !documentary->starts_with("https://"))
      return std::unexpected("CORVANTILE_TEST_DOCUMENTARY is an HTTPS address");
    options.central = CentralOverride{*api, *issuer, std::filesystem::absolute(*authority),
                                      std::filesystem::absolute(*permit_key), documentary.value_or(""),
                                      documentary_key ? std::filesystem::absolute(*documentary_key)
                                                      : std::filesystem::path()};
  }

  const auto weather = environment("CORVANTILE_TEST_WEATHER");
  const auto weather_authority = environment("CORVANTILE_TEST_WEATHER_AUTHORITY");
  if (weather || weather_authority) {
    if (!weather || !weather->starts_with("https://") || !weather_authority || weather_authority->empty())
      return std::unexpected(
          "CORVANTILE_TEST_WEATHER (an HTTPS address) and CORVANTILE_TEST_WEATHER_AUTHORITY (a PEM file) go together");
    options.weather = WeatherOverride{*weather, std::filesystem::absolute(*weather_authority)};
  }

  const auto update = environment("CORVANTILE_TEST_UPDATE_SERVER");
  const auto update_authority = environment("CORVANTILE_TEST_UPDATE_AUTHORITY");
  const auto update_key = environment("CORVANTILE_TEST_UPDATE_KEY");
  const auto install_dir = environment("CORVANTILE_TEST_UPDATE_INSTALL_DIR");
  if (update || update_authority || update_key || install_dir) {
    const auto origin = update ? https_origin(*update) : std::nullopt;
    if (!origin || !update_authority || update_authority->empty() || !update_key || update_key->empty() ||
        (install_dir && install_dir->empty()))
      return std::unexpected(
          "CORVANTILE_TEST_UPDATE_SERVER (an HTTPS origin), CORVANTILE_TEST_UPDATE_AUTHORITY (a PEM file) and "
          "CORVANTILE_TEST_UPDATE_KEY (a base64 minisign public key) go together; CORVANTILE_TEST_UPDATE_INSTALL_DIR "
          "(a folder) goes with them");
    options.update = UpdateOverride{origin->first, origin->second, std::filesystem::absolute(*update_authority),
                                    *update_key,
                                    install_dir ? std::filesystem::absolute(*install_dir) : std::filesystem::path()};
  }

  if (data_dir) {
    options.data_dir = std::move(*data_dir);
    options.cache_dir = options.data_dir / "cache";
  } else {
    auto found = default_data_dir(environment);
    if (!found) return std::unexpected(found.error());
    options.data_dir = std::move(*found);
    options.cache_dir = default_cache_dir(environment);
  }
  return options;
}

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace app
