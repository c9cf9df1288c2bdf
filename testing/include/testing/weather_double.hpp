// The weather services double (testing/doubles/weather_double.py) as a test
// sees it: started in a scratch folder on construction, stopped on
// destruction; both services answer on its one HTTPS origin.
//
//   doubles::WeatherDouble weather;
//   services.forecast_origin = weather.origin(); services.authority = weather.authority();
//   weather.answer("/v1/forecast", {{"status", 500}});
//   auto seen = weather.requests();  // every request received (path, query), oldest first
#pragma once

#include "testing/line_process.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace doubles {

class WeatherDouble {
 public:
  WeatherDouble();
  ~WeatherDouble();
  WeatherDouble(const WeatherDouble&) = delete;
  WeatherDouble& operator=(const WeatherDouble&) = delete;

  const std::string& authority() const { return authority_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  nlohmann::json requests();
  /// How `path` answers from now on: "status", "body", "delay_ms", "cut".
  void answer(const std::string& path, nlohmann::json how);
  /// Forgets the requests and the scripted answers.
  void clear();

 private:
  std::filesystem::path folder_;
  std::unique_ptr<LineProcess> process_;
  std::string authority_;
  int port_ = 0;
};
}  // namespace doubles
