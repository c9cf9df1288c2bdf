// The Google Maps, location and weather commands: maps_open hands a search
// or directions link to the system's browser (no store, no session); the
// proxy commands reach the documentary service's maps proxy; maps_locate
// polls the workstation's location service; weather_forecast asks the public
// weather services.
#include "maps/links.hpp"
#include "maps/locate.hpp"
#include "maps/proxy.hpp"
#include "maps/weather.hpp"

#include "shell/registry.hpp"

#include <optional>
#include <string>

namespace commands::maps {
using namespace ::maps;
namespace {

void maps_open(shell::App&, std::string url) { open_link(url, endpoints()); }

asio::awaitable<std::string> maps_embed_key(shell::App& app) { co_return co_await embed_key(app); }

asio::awaitable<nlohmann::json> maps_place(shell::App& app, std::string place_id, std::string session_token) {
  co_return co_await place(app, std::move(place_id), std::move(session_token));
}

asio::awaitable<nlohmann::json> maps_autocomplete(shell::App& app, std::string input, std::string session_token,
                                                  std::optional<std::string> region) {
  co_return co_await autocomplete(app, std::move(input), std::move(session_token), std::move(region));
}

asio::awaitable<nlohmann::json> maps_locate(shell::App& app) { co_return co_await locate::workstation(app); }

asio::awaitable<nlohmann::json> weather_forecast(shell::App& app, double lat, double lng) {
  co_return co_await weather::forecast(app, lat, lng);
}

}  // namespace
}  // namespace commands::maps

namespace commands {

void register_maps(shell::Registry& registry) {
  registry.serve("maps_open", &maps::maps_open);
  registry.serve("maps_embed_key", &maps::maps_embed_key);
  registry.serve("maps_place", &maps::maps_place);
  registry.serve("maps_autocomplete", &maps::maps_autocomplete);
  registry.serve("maps_locate", &maps::maps_locate);
  registry.serve("weather_forecast", &maps::weather_forecast);
}

}  // namespace commands
