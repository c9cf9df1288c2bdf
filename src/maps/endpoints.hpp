// The Google Maps endpoints the map commands reach: the build settings
// (maps/settings.hpp), or what a test installed in their place (its doubles'
// host names, the authority it trusts and where those names connect).
//
//   const maps::Endpoints& endpoints = maps::endpoints();
//   maps::install_endpoints(test_endpoints);  // tests; std::nullopt restores the settings
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace maps {

struct Endpoints {
  std::string web_origin;           // HTTPS origin, no trailing "/"
  std::string domain;               // host name
  std::string web_host;             // host name
  std::string user_content_domain;  // host name
  /// Tests: a PEM file of the one authority trusted instead of the system's.
  std::string authority;
  /// Tests: "host:port:address:port" entries, where those names connect.
  std::vector<std::string> connect_to;

  static Endpoints built_in();
};

/// The installed endpoints, the built-in ones unless a test installed others.
Endpoints endpoints();

void install_endpoints(std::optional<Endpoints> replacement);

}  // namespace maps
