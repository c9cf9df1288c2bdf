// weather_forecast through the registry against the weather double: the
// position check, the query the forecast service receives, the place name,
// the 600 s single entry and each failure of the services.
#include "maps/weather.hpp"
#include "tests/cahier_vt/documentary_desk.hpp"
#include "testing/weather_double.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace weather_test {

using nlohmann::json;
namespace weather = maps::weather;

constexpr const char* forecast_path = "/v1/forecast";
constexpr const char* place_path = "/data/reverse-geocode-client";
const std::string unavailable = "Validation: Météo indisponible : une connexion est nécessaire.";
const std::string unreadable = "Validation: Réponse météo illisible.";
// Follows the longitude directly in the expected query. Queries are compared as whole strings, so
// the order of the variables and the %2C escapes count as well.
const std::string variables =
    "&current=temperature_2m%2Capparent_temperature%2Cweather_code%2Cwind_speed_10m%2Cwind_gusts_10m%2C"
    "precipitation%2Cis_day&hourly=temperature_2m%2Cprecipitation_probability%2Cweather_code%2Cwind_gusts_10m"
    "&daily=weather_code%2Ctemperature_2m_max%2Ctemperature_2m_min%2Cprecipitation_probability_max%2C"
    "wind_gusts_10m_max%2Csunrise%2Csunset&timezone=auto&forecast_days=4&forecast_hours=12";

class Weather : public documentary_testing::DocumentaryDesk {
 protected:
  // Both services point at the same double, so requests are told apart by path. The time comes
  // from clock_, which lets a test pass the 600 seconds without waiting.
  Weather() {
    weather::Services services{.forecast_origin = double_.origin(),
                               .geocoding_origin = double_.origin(),
                               .authority = double_.authority()};
    services.now = [this] { return std::chrono::steady_clock::time_point(std::chrono::seconds(clock_.load())); };
    weather::install_services(std::move(services));
  }
  // The installed clock captures this fixture, so the services are removed here, before the
  // members it reads are destroyed.
  ~Weather() override { weather::install_services(std::nullopt); }

  std::string forecast(double lat, double lng) { return answer_text("weather_forecast", {{"lat", lat}, {"lng", lng}}); }
  // Filters the double's log by path and keeps the order of arrival, so index 0 is the oldest
  // request since the last clear.
  json seen(const std::string& path) {
    json found = json::array();
    for (const json& request : double_.requests())
      if (request["path"] == path) found.push_back(request);
    return found;
  }
  // Returns the place as JSON text, so a missing name reads null and a found one keeps its quotes.
  // The position is the same in each call, so the clock has to move for the services to be asked
  // again.
  std::string place_with(const json& answer) {
    double_.clear();
    double_.answer(place_path, {{"status", 200}, {"body", answer.dump()}});
    clock_ += 1000;  // past the entry kept
    return json::parse(forecast(45.75, 4.85))["place"].dump();
  }

  doubles::WeatherDouble double_;
  std::atomic<long> clock_{1'000'000};
};

TEST_F(Weather, TheForecastIsAskedAtTheReducedPositionAndNamed) {
  const json answer = json::parse(forecast(48.8566, 2.3522));
  EXPECT_EQ(answer["place"], "Paris");
  EXPECT_EQ(answer["current"], json({{"temperature_2m", 12.5}, {"weather_code", 3}, {"is_day", 1}}));
  EXPECT_EQ(answer["hourly"]["temperature_2m"], json({12.5}));
  EXPECT_EQ(answer["daily"]["sunrise"], json({"2026-12-20T08:40"}));
  // Exactly place, current, hourly and daily: nothing else from the services is passed on.
  EXPECT_EQ(answer.size(), 4u);
  ASSERT_EQ(seen(forecast_path).size(), 1u);
  EXPECT_EQ(seen(forecast_path)[0]["query"], "latitude=48.86&longitude=2.35" + variables);
  EXPECT_EQ(seen(place_path)[0]["query"], "latitude=48.86&longitude=2.35&localityLanguage=fr");

  struct Case {
    double lat, lng;
    std::string query;
  };
  // Trailing zeros are not written, and the limits themselves are accepted. Halves round away from
  // zero: -0.505 gives -0.51 and 12.345 gives 12.35. -0.004 becomes 0 without a minus sign.
  const std::vector<Case> cases = {{48.8, 2, "latitude=48.8&longitude=2"},
                                   {90, -180, "latitude=90&longitude=-180"},
                                   {-0.004, -0.505, "latitude=0&longitude=-0.51"},
                                   {12.345, -12.345, "latitude=12.35&longitude=-12.35"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // The log restarts for each case; each position also differs from the one before, so the kept
    // entry cannot answer in place of the service.
    double_.clear();
    EXPECT_EQ(json::parse(forecast(c.lat, c.lng))["place"], "Paris");
    EXPECT_EQ(seen(forecast_path).at(0)["query"], c.query + variables);
  }
}

TEST_F(Weather, OneEntryIsKeptFor600SecondsUnderTheReducedPosition) {
  EXPECT_EQ(weather::cache_key(weather::two_decimals(48.8566), weather::two_decimals(2.3522)), "48.86,2.35");
  // The key always has two decimals, unlike the query, which would write 48.8 and 2.
  EXPECT_EQ(weather::cache_key(48.8, 2), "48.80,2.00");
  const std::string first = forecast(48.8566, 2.3522);
  ASSERT_EQ(seen(forecast_path).size(), 1u);
  // 599 seconds after the first request the entry still serves, and 48.8599, 2.3549 reduces to the
  // same 48.86,2.35.
  clock_ += 599;
  EXPECT_EQ(forecast(48.8599, 2.3549), first);  // same key, from memory
  EXPECT_EQ(seen(forecast_path).size(), 1u);
  // At exactly 600 seconds the entry has expired, and the place is asked again together with the
  // forecast.
  clock_ += 1;
  EXPECT_EQ(forecast(48.8599, 2.3549), first);
  EXPECT_EQ(seen(forecast_path).size(), 2u);
  EXPECT_EQ(seen(place_path).size(), 2u);
  // Another position replaces the entry; the first is asked again.
  forecast(45.75, 4.85);
  // The other position made the third request; this one makes the fourth, because there is room
  // for a single entry.
  forecast(48.86, 2.35);
  EXPECT_EQ(seen(forecast_path).size(), 4u);
  // A failure leaves the entry as it was.
  double_.answer(forecast_path, {{"status", 500}});
  // This is the fifth request. The clock has not moved, so the entry for 48.86,2.35 is still fresh
  // and answers the next call without a sixth.
  EXPECT_EQ(forecast(45.75, 4.85), unavailable);
  forecast(48.86, 2.35);
  EXPECT_EQ(seen(forecast_path).size(), 5u);
}

TEST_F(Weather, ThePlaceIsTheTrimmedCityElseTheLocalityAndNeverAFailure) {
  const std::string hundred = "Saint-Rémy-" + std::string(89, 'x');  // 100 characters, 101 bytes
  // Eleven characters and 69 more make 80, the length a long name is cut to. The é takes two
  // bytes, so a cut counted in bytes would come out one character shorter.
  const std::string eighty = "Saint-Rémy-" + std::string(69, 'x');
  // The city holds only blanks, one of them a no-break space, so it counts as empty and the
  // trimmed locality is used.
  EXPECT_EQ(place_with({{"city", "  \u00a0 "}, {"locality", " Lyon 2e\t"}}), "\"Lyon 2e\"");
  EXPECT_EQ(place_with({{"city", hundred}}), json(eighty).dump());
  // A cut that ends inside a run of blanks is trimmed again.
  EXPECT_EQ(place_with({{"city", "." + std::string(80, ' ') + "x"}}), "\".\"");
  // A city that is not a string is passed over like a missing one.
  EXPECT_EQ(place_with({{"city", 7}, {"locality", "Bron"}}), "\"Bron\"");
  EXPECT_EQ(place_with({{"principalSubdivision", "Rhône"}}), "null");
  EXPECT_EQ(place_with(json::array({"Lyon"})), "null");

  struct Case {
    json how;
    std::string place;
  };
  // The body decides, not the status: a 500 that carries a city still gives the name. The other
  // failures give a null place while the forecast is answered normally.
  const std::vector<Case> cases = {{{{"status", 500}, {"body", R"({"city":"Villeurbanne"})"}}, "\"Villeurbanne\""},
                                   {{{"status", 200}, {"body", "<html/>"}}, "null"},
                                   {{{"status", 503}}, "null"},
                                   {{{"cut", true}}, "null"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how.dump());
    double_.clear();
    double_.answer(place_path, c.how);
    clock_ += 1000;
    const json answer = json::parse(forecast(45.75, 4.85));
    EXPECT_EQ(answer["place"].dump(), c.place);
    EXPECT_EQ(answer["current"]["weather_code"], 3);
  }
}

TEST_F(Weather, RefusalsComeBeforeAnyRequestAndServiceFailuresHaveTheirMessages) {
  // 90.0001 would round to 90, which is valid, so its refusal shows that the position is checked
  // before it is reduced.
  for (const auto& [lat, lng] : std::vector<std::pair<double, double>>{{90.0001, 0}, {-90.5, 0}, {0, 180.01}, {1e300, 0}}) {
    SCOPED_TRACE(lat);
    EXPECT_EQ(forecast(lat, lng), "Validation: Position invalide.");
  }
  const auto session = state().with_store("", [](shell::Store& store) { return std::exchange(store.session, {}); });
  EXPECT_EQ(forecast(48.86, 2.35).rfind("Session: ", 0), 0u);
  state().with_store("", [&](shell::Store& store) { store.session = session; });
  // Covers the invalid positions and the locked session together, so it must stay ahead of the
  // cases that do reach the service.
  EXPECT_EQ(double_.requests().size(), 0u);

  // A failure is not kept, so each case can ask for the same position without moving the clock.
  // The redirect is not followed. The long string is valid JSON of 1,048,578 bytes with its
  // quotes, just over 1 MiB, and is reported as unreadable.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"status", 500}, {"body", "{}"}}, unavailable},
      {{{"status", 302}}, unavailable},
      {{{"cut", true}}, unavailable},
      {{{"status", 200}, {"body", "<html>Quota</html>"}}, unreadable},
      {{{"status", 200}, {"body", "\"" + std::string(1u << 20, 'x') + "\""}}, unreadable},
      // Eight seconds at most.
      {{{"status", 200}, {"body", "{}"}, {"delay_ms", 8600}}, unavailable},
  };
  for (const auto& [how, outcome] : cases) {
    SCOPED_TRACE(how.dump().substr(0, 60));
    double_.answer(forecast_path, how);
    EXPECT_EQ(forecast(48.86, 2.35), outcome);
  }
  // A forecast without its members is answered with nulls.
  double_.answer(forecast_path, {{"status", 200}, {"body", "[]"}});
  // An array is readable JSON, so it is not an error, and the place is still looked up.
  EXPECT_EQ(json::parse(forecast(48.86, 2.35)),
            json({{"place", "Paris"}, {"current", nullptr}, {"hourly", nullptr}, {"daily", nullptr}}));
}

}  // namespace weather_test
