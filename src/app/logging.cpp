#include "app/logging.hpp"

#include "app/context.hpp"
#include "app/private_files.hpp"
#include "domain/log.hpp"

#include <fmt/format.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <vector>

namespace app {

namespace {

constexpr const char* pattern = "[%Y-%m-%d][%H:%M:%S][%n][%l] %v";

void install(std::vector<spdlog::sink_ptr> sinks) {
  auto logger = std::make_shared<spdlog::logger>(domain::log_target, sinks.begin(), sinks.end());
  logger->set_pattern(pattern);
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  spdlog::drop_all();
  spdlog::set_default_logger(logger);
}

}  // namespace

std::expected<std::filesystem::path, std::string> log_directory(const Environment& environment) {
  if (auto state = environment("XDG_STATE_HOME"); state && std::filesystem::path(*state).is_absolute())
    return std::filesystem::path(*state) / bundle_identifier;
  if (auto home = environment("HOME"); home && std::filesystem::path(*home).is_absolute())
    return std::filesystem::path(*home) / ".local" / "state" / bundle_identifier;
  return std::unexpected("cannot find the log folder: HOME is not set");
}

std::expected<std::filesystem::path, std::string> start_logging(const Environment& environment) {
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_sink_mt>()};
  const auto folder = log_directory(environment);
  if (!folder) {
    install(sinks);
    return std::unexpected(folder.error());
  }
  std::error_code error;
  make_private_folder(*folder, error);
  const std::filesystem::path file = *folder / log_file_name;
  try {
    if (error) throw std::filesystem::filesystem_error("cannot create the log folder", *folder, error);
    make_private_file(file, error);
    if (error) throw std::filesystem::filesystem_error("cannot create the log file", file, error);
    sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), log_file_cap, 1));
  } catch (const std::exception& failure) {
    install(sinks);
    return std::unexpected(fmt::format("failed to set up logging: {}", failure.what()));
  }
  install(std::move(sinks));
  return file;
}

}  // namespace app
