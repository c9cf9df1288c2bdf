// The Google Maps commands: maps_open hands a search or directions link to
// the system's browser (no store, no session).
#include "maps/links.hpp"

#include "shell/registry.hpp"

#include <string>

namespace commands::maps {
namespace {

void maps_open(shell::App&, std::string url) { open_link(url, endpoints()); }

}  // namespace
}  // namespace commands::maps

namespace commands {

void register_maps(shell::Registry& registry) { registry.serve("maps_open", &maps::maps_open); }

}  // namespace commands
