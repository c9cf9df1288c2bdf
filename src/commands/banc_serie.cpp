// The bench commands battery_ports, battery_live_start, battery_live_stop,
// battery_live_quit and battery_live_autosave, over the bench link of
// decharges_batterie/.
#include "decharges_batterie/banc_serie.hpp"

#include "shell/app.hpp"
#include "shell/registry.hpp"

namespace commands::decharges_batterie {
namespace {

namespace bench = ::decharges_batterie::banc_serie;

std::vector<bench::PortInfo> battery_ports() { return bench::offered_ports(); }

bench::LiveStarted battery_live_start(shell::App& app, std::string port_name) {
  return bench::start_live(app, port_name);
}

std::optional<std::string> battery_live_stop(shell::App&) { return bench::end_live_session(); }

void battery_live_quit(shell::App& app) {
  bench::end_live_session();
  app.request_exit(0);
}

std::string battery_live_autosave(shell::App& app, std::string name, std::string content) {
  return bench::autosave(app, name, content);
}

}  // namespace
}  // namespace commands::decharges_batterie

namespace commands {

void register_battery_bench(shell::Registry& registry) {
  registry.serve("battery_ports", &decharges_batterie::battery_ports);
  registry.serve("battery_live_start", &decharges_batterie::battery_live_start);
  registry.serve("battery_live_stop", &decharges_batterie::battery_live_stop);
  registry.serve("battery_live_quit", &decharges_batterie::battery_live_quit);
  registry.serve("battery_live_autosave", &decharges_batterie::battery_live_autosave, {},
                 {{"content", {.string_bytes = ::decharges_batterie::banc_serie::max_autosave_bytes},
                   ::decharges_batterie::banc_serie::invalid_autosave()}});
}

}  // namespace commands
