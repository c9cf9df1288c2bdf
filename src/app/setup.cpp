#include "app/setup.hpp"

#include "app/build_settings.hpp"
#include "app/context.hpp"
#include "app/private_files.hpp"

#include "cloud/cloud.hpp"
#include "account/guard.hpp"
#include "startup/database.hpp"
#include "domain/app_error.hpp"
#include "domain/log.hpp"
#include "maps/weather.hpp"
#include "references/remote/documentary_key.hpp"
#include "references/catalog.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/paths.hpp"
#include "updates/service.hpp"

#include <fstream>
#include <memory>
#include <sstream>

namespace app {

updates::Settings test_update_settings(const UpdateOverride& update) {
  const std::string port = std::to_string(update.port);
  return {.version = std::string(build_settings::version),
          .endpoints = {"https://" + update.host + "/stable/{{target}}/{{arch}}/{{current_version}}"},
          .public_key = update.public_key,
          .server_host = update.host,
          .authority = update.authority.string(),
          // Package addresses keep the standard port: 443 of the host reaches the double's port.
          .connect_to = {update.host + ":443:" + update.host + ":" + port},
          .install_dir = update.install_dir.string()};
}

std::expected<void, std::string> setup(shell::App& app, const LaunchOptions& options) {
  const std::filesystem::path& data_dir = options.data_dir;
  const bool legacy_migration = options.legacy_migration;
  std::error_code error;
  make_private_folder(data_dir, error);
  if (error)
    return std::unexpected(std::filesystem::filesystem_error("cannot create the data directory", data_dir, error).what());
  if (options.cache_dir) {
    make_private_folder(*options.cache_dir, error);
    if (error)
      return std::unexpected(
          std::filesystem::filesystem_error("cannot create the cache directory", *options.cache_dir, error).what());
  }

  std::shared_ptr<cloud::Cloud> central;
  cloud::Start start;
  if (options.central) {
    std::ifstream key_file(options.central->permit_key, std::ios::binary);
    std::ostringstream key;
    key << key_file.rdbuf();
    if (!key_file || !std::filesystem::is_regular_file(options.central->authority))
      return std::unexpected("cannot read the test authority or the test permit key");
    start.config = cloud::Config{options.central->api, options.central->issuer, false, key.str(),
                                 options.central->authority.string()};
    start.config->documentary =
        options.central->documentary.empty() ? cloud::Config::built_in().documentary : options.central->documentary;
    if (!options.central->documentary_key.empty()) {
      std::ifstream documentary_key(options.central->documentary_key, std::ios::binary);
      std::ostringstream pem;
      pem << documentary_key.rdbuf();
      if (!documentary_key) return std::unexpected("cannot read the test documentary key");
      references::remote::use_documentary_key(pem.str());
    }
  }
  if (options.weather) {
    if (!std::filesystem::is_regular_file(options.weather->authority))
      return std::unexpected("cannot read the test weather authority");
    maps::weather::install_services(
        maps::weather::Services{options.weather->origin, options.weather->origin, options.weather->authority.string()});
  }
  try {
    central = cloud::init(data_dir, legacy_migration, start);
  } catch (const domain::AppError& refusal) {
    return std::unexpected(refusal.message());
  }

  // A database failure shows its kind's fixed text, not its message.
  const bool alone = !account::enabled();
  std::optional<sqlite::Connection> connection;
  const std::filesystem::path database_file = data_dir / "corvantile.sqlite";
  if (alone) {
    // The database holds the password hashes: made 0600 before SQLite opens
    // it, so that its journal and WAL files, which take its mode, are too.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::filesystem::path file = database_file;
      file += suffix;
      if (*suffix != '\0' && !std::filesystem::exists(file, error)) continue;
      make_private_file(file, error);
      if (error)
        return std::unexpected(std::filesystem::filesystem_error("cannot create the database", file, error).what());
    }
  }
  try {
    connection.emplace(startup::open_database(alone ? database_file.string() : ":memory:"));
    if (alone) references::catalog::recover(*connection, data_dir / "reference-objects");
  } catch (const domain::AppError& failure) {
    return std::unexpected(failure.what());
  }

  app.states().manage(std::move(central));
  const UpdaterSettings updater = built_in_updater();
  updates::Settings update_settings{.version = std::string(build_settings::version),
                                    .endpoints = updater.endpoints,
                                    .public_key = updater.public_key,
                                    .server_host = std::string(build_settings::update_server_host)};
  if (options.update) {
    if (!std::filesystem::is_regular_file(options.update->authority))
      return std::unexpected("cannot read the test update authority");
    update_settings = test_update_settings(*options.update);
  }
  auto service = updates::init(data_dir, std::move(update_settings));
  app.states().manage(service ? std::move(*service) : updates::unavailable());
  app.states().manage(std::make_shared<shell::AppState>(std::move(*connection)));
  app.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{data_dir, options.cache_dir}));
  domain::logger()->info("Local services initialized");
  return {};
}

}  // namespace app
