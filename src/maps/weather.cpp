/*
 * Answers a position's weather by asking a forecast service and then a place-name service, and
 * merging both into one JSON object. The public forecast coroutine checks the session and the
 * position, rounds it, and looks in a one-entry cache before sending ask_services to a blocking
 * thread. A forecast failure ends the call with a Validation error, while a failed place lookup
 * only leaves the place null. The services in use and the cached answer are shared state, each
 * under its own mutex, and the two locks are never held together.
 */
#include "maps/weather.hpp"

#include "net/http.hpp"
#include "common/json.hpp"
#include "common/json_codec.hpp"
#include "doors/gate.hpp"
#include "maps/weather_settings.hpp"
#include "shell/app.hpp"
#include "shell/blocking.hpp"
#include "shell/security_session.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <mutex>
#include <string_view>
#include <utility>

namespace maps::weather {
namespace {

using domain::AppError;

constexpr const char* unavailable = "Météo indisponible : une connexion est nécessaire.";
constexpr const char* unreadable = "Réponse météo illisible.";
constexpr std::string_view current_variables =
    "temperature_2m,apparent_temperature,weather_code,wind_speed_10m,wind_gusts_10m,precipitation,is_day";
constexpr std::string_view hourly_variables = "temperature_2m,precipitation_probability,weather_code,wind_gusts_10m";
constexpr std::string_view daily_variables =
    "weather_code,temperature_2m_max,temperature_2m_min,precipitation_probability_max,wind_gusts_10m_max,sunrise,"
    "sunset";

// The single answer kept; an answer for another position replaces it. `stored` is read from the
// services' own clock, so its age must be measured with that same clock.
struct Entry {
  std::string key;
  std::chrono::steady_clock::time_point stored;
  nlohmann::json answer;
};

std::mutex services_mutex;
std::optional<Services> installed;
std::mutex cache_mutex;
std::optional<Entry> cache;

// Answers a copy, so a request already running keeps its origins and clock if install_services
// swaps them meanwhile.
Services current_services() {
  const std::lock_guard lock(services_mutex);
  return installed ? *installed : Services::built_in();
}

// application/x-www-form-urlencoded: letters, digits and "*-._" as they are.
void append_form(std::string& out, std::string_view name, std::string_view value) {
  if (!out.empty()) out += '&';
  const auto append_encoded = [&out](std::string_view text) {
    for (const char c : text) {
      // A plain char may be negative, which std::isalnum does not accept and which would spoil the
      // hex digits. In UTF-8, "é" becomes "%C3%A9"; the commas of the variable lists become "%2C".
      const auto byte = static_cast<unsigned char>(c);
      if (std::isalnum(byte) != 0 || c == '*' || c == '-' || c == '.' || c == '_')
        out += c;
      else if (c == ' ')
        out += '+';
      else
        out += fmt::format("%{:02X}", byte);
    }
  };
  append_encoded(name);
  out += '=';
  append_encoded(value);
}

// The shortest decimal text that reads back as the same number.
std::string shortest(double value) {
  // The shortest form of a double takes at most 24 characters, so 32 always suffice and the error
  // code needs no test.
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

net::HttpClient client(const Services& services) {
  net::HttpClient::Limits limits;
  // Both limits apply to each request. The forecast and the place are asked one after the other,
  // so a slow pair can take about twice request_time_limit.
  limits.connect = request_time_limit;
  limits.whole = request_time_limit;
  limits.authority = services.authority;
  return net::HttpClient(limits);
}

net::HttpRequest get(std::string url) {
  net::HttpRequest request;
  request.method = "GET";
  request.url = std::move(url);
  request.answer_limit = answer_cap;
  return request;
}

nlohmann::json forecast_answer(const net::HttpClient& http, const Services& services, double latitude,
                               double longitude) {
  net::HttpAnswer answer;
  try {
    answer = http.send(get(services.forecast_origin + "/v1/forecast?" + forecast_query(latitude, longitude)));
  } catch (const net::HttpFailure& failure) {
    // These two stages are reported as an unreadable answer; the other failures are put down to
    // the connection.
    if (failure.stage().over || failure.stage().declared_over) throw AppError::validation(unreadable);
    throw AppError::validation(unavailable);
  }
  if (answer.status < 200 || answer.status > 299) throw AppError::validation(unavailable);
  try {
    return common::parse_json(answer.body, common::Duplicates::keep_last);
  } catch (const common::ReadError&) {
    throw AppError::validation(unreadable);
  }
}

// Any failure leaves the place empty.
std::optional<std::string> place_of(const net::HttpClient& http, const Services& services, double latitude,
                                    double longitude) {
  std::string query;
  append_form(query, "latitude", shortest(latitude));
  append_form(query, "longitude", shortest(longitude));
  append_form(query, "localityLanguage", "fr");
  // The status is not tested here: an error answer with a JSON body goes to place_name like any
  // other.
  try {
    const net::HttpAnswer answer = http.send(get(services.geocoding_origin + "/data/reverse-geocode-client?" + query));
    return place_name(common::parse_json(answer.body, common::Duplicates::keep_last));
  } catch (const net::HttpFailure&) {
    return std::nullopt;
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

// Gives the card a fixed set of members: one the service left out, or an answer that is not an
// object, reads as null.
nlohmann::json member_or_null(const nlohmann::json& answer, const char* member) {
  if (!answer.is_object()) return nullptr;
  const auto found = answer.find(member);
  return found == answer.end() ? nlohmann::json(nullptr) : *found;
}

nlohmann::json ask_services(const Services& services, double latitude, double longitude) {
  const net::HttpClient http = client(services);
  // Asked first because it is the required half: if it throws, the place is not requested.
  const nlohmann::json forecast = forecast_answer(http, services, latitude, longitude);
  const std::optional<std::string> place = place_of(http, services, latitude, longitude);
  return {{"place", place ? nlohmann::json(*place) : nlohmann::json(nullptr)},
          {"current", member_or_null(forecast, "current")},
          {"hourly", member_or_null(forecast, "hourly")},
          {"daily", member_or_null(forecast, "daily")}};
}

}  // namespace

Services Services::built_in() {
  return {.forecast_origin = std::string(settings::forecast_origin),
          .geocoding_origin = std::string(settings::geocoding_origin),
          .authority = {}};
}

void install_services(std::optional<Services> replacement) {
  {
    const std::lock_guard lock(services_mutex);
    installed = std::move(replacement);
  }
  // The kept answer came from the former services, and its age was taken on their clock, so it
  // cannot serve the new ones.
  const std::lock_guard lock(cache_mutex);
  cache.reset();
}

double two_decimals(double value) {
  // + 0.0 turns a negative zero into zero: -0.001 is the position 0.00.
  return std::round(value * 100) / 100 + 0.0;
}

// Always prints two decimals, so 48.9 is keyed "48.90" although the query sends "48.9". Expects
// values already through two_decimals, which also keeps "-0.00" from becoming a second key for
// "0.00".
std::string cache_key(double latitude, double longitude) { return fmt::format("{:.2f},{:.2f}", latitude, longitude); }

std::string forecast_query(double latitude, double longitude) {
  std::string query;
  append_form(query, "latitude", shortest(latitude));
  append_form(query, "longitude", shortest(longitude));
  append_form(query, "current", current_variables);
  append_form(query, "hourly", hourly_variables);
  append_form(query, "daily", daily_variables);
  append_form(query, "timezone", "auto");
  append_form(query, "forecast_days", "4");
  append_form(query, "forecast_hours", "12");
  return query;
}

asio::awaitable<nlohmann::json> forecast(shell::App& app, double latitude, double longitude) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  // Comes before the cache lookup, so a kept answer also requires the session check.
  doors::locked(*state, [](shell::Store& store) { security::current(store); });
  // The finite tests are needed because comparisons with NaN are false and would let it through.
  // The range is tested before rounding: 90.001 is refused although it would round to 90.
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::abs(latitude) > 90 || std::abs(longitude) > 180)
    throw AppError::validation("Position invalide.");
  // From here the reduced position serves both the key and the requests, so nearby positions
  // sharing a key would have sent the same query.
  latitude = two_decimals(latitude);
  longitude = two_decimals(longitude);
  const std::string key = cache_key(latitude, longitude);
  const Services services = current_services();
  {
    const std::lock_guard lock(cache_mutex);
    // An answer aged exactly 600 s is already too old. The lock ends with this block and is not
    // held while the services are asked.
    if (cache && cache->key == key && services.now() - cache->stored < cache_lifetime) co_return cache->answer;
  }
  nlohmann::json answer = co_await shell::blocking(
      app.runtime(), [&services, latitude, longitude] { return ask_services(services, latitude, longitude); });
  {
    const std::lock_guard lock(cache_mutex);
    // The age counts from the answer's arrival, not from the request. A null place is kept with
    // the rest, so the name is not retried for this position until the entry expires or is
    // replaced. A failed request throws earlier and leaves the former entry in place.
    cache = Entry{key, services.now(), answer};
  }
  co_return answer;
}

}  // namespace maps::weather
