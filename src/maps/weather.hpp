// The weather card's forecast: the current conditions, the next 12 hours and
// the next 4 days at a position, with the place's name, from two public
// services asked without credentials. One answer is kept in memory for 600 s,
// under the position reduced to two decimals ("48.86,2.35").
//
//   nlohmann::json answer = co_await maps::weather::forecast(app, 48.8566, 2.3522);
//   maps::weather::install_services(test_services);  // tests; std::nullopt restores the settings
//
// The position goes to the services as it is asked; nothing is stored on disk.
#pragma once

#include "maps/weather_place.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace shell {
class App;
}

namespace maps::weather {

inline constexpr std::chrono::seconds cache_lifetime{600};
inline constexpr std::chrono::seconds request_time_limit{8};
/// Each service's answer is read within this many bytes.
inline constexpr std::size_t answer_cap = 1u << 20;

struct Services {
  std::string forecast_origin;  // HTTPS origin, no trailing "/"
  std::string geocoding_origin;
  /// Tests: a PEM file of the one authority trusted instead of the system's.
  std::string authority;
  /// The clock of the cache's age.
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;

  static Services built_in();
};

/// Replaces the services (and forgets the answer kept); none: the settings.
void install_services(std::optional<Services> replacement);

/// `value` brought to two decimals, halves away from zero.
double two_decimals(double value);

/// The cache key of a reduced position: "48.86,2.35".
std::string cache_key(double latitude, double longitude);

/// The forecast request's query for a reduced position.
std::string forecast_query(double latitude, double longitude);

/// Gate and session, then the forecast of the position.
asio::awaitable<nlohmann::json> forecast(shell::App& app, double latitude, double longitude);

}  // namespace maps::weather
