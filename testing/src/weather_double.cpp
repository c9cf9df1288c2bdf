/*
 * Holds two doubles, each backed by a Python helper that announces itself in its first line.
 * WeatherDouble works in a scratch folder and is scripted path by path, while GeoClueDouble points
 * this process's system bus address at its helper for as long as it lives.
 */
#include "testing/weather_double.hpp"

#include "testing/geoclue_double.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace doubles {

namespace {
std::atomic<int> weather_started{0};
}

WeatherDouble::WeatherDouble() {
  folder_ = std::filesystem::temp_directory_path() /
            ("weather-double-" + std::to_string(::getpid()) + "-" + std::to_string(weather_started++));
  std::filesystem::create_directories(folder_);
  process_ = std::make_unique<LineProcess>(
      std::vector<std::string>{CORVANTILE_DOUBLES_PYTHON, CORVANTILE_WEATHER_DOUBLE, folder_.string()});
  const auto ready = process_->read();
  authority_ = ready.at("authority");
  port_ = ready.at("port");
}

WeatherDouble::~WeatherDouble() {
  process_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

nlohmann::json WeatherDouble::requests() { return process_->control({{"op", "requests"}}).at("requests"); }

void WeatherDouble::answer(const std::string& path, nlohmann::json how) {
  // Added to the by-value copy, next to the caller's keys describing the answer.
  how["op"] = "answer";
  how["path"] = path;
  process_->control(how);
}

void WeatherDouble::clear() { process_->control({{"op", "clear"}}); }

GeoClueDouble::GeoClueDouble() {
  process_ = std::make_unique<LineProcess>(std::vector<std::string>{CORVANTILE_DOUBLES_PYTHON, CORVANTILE_GEOCLUE_DOUBLE});
  const auto ready = process_->read();
  // Saved before it is overwritten; left empty when the variable was unset, so that the destructor
  // can tell unset from an empty value.
  if (const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) previous_address_ = previous;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ready.at("address").get<std::string>().c_str(), 1);
}

// The environment belongs to the whole process, so doubles that overlap must end in reverse order:
// the second puts back the first's address, the first the original. No other thread should be
// using the environment meanwhile.
GeoClueDouble::~GeoClueDouble() {
  if (previous_address_)
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previous_address_->c_str(), 1);
  else
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  process_.reset();
}

nlohmann::json GeoClueDouble::control(nlohmann::json command) { return process_->control(command); }

}  // namespace doubles
