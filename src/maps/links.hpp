// The Google Maps links the page hands to the system's browser: a search
// or directions link on the web origin, checked before it is opened.
//
//   maps::open_link(url, maps::endpoints());
#pragma once

#include "maps/endpoints.hpp"

#include <cstddef>
#include <string_view>

namespace maps {

inline constexpr std::size_t most_link_bytes = 600;

/// Whether `url` is at most 600 bytes, begins with the web origin's search
/// or directions prefix and holds no Unicode white space.
bool link_allowed(std::string_view url, const Endpoints& endpoints);

/// Opens an allowed link with the default handler; Validation "Lien Google
/// Maps invalide." or "Ouverture de Google Maps impossible.".
void open_link(std::string_view url, const Endpoints& endpoints);

}  // namespace maps
