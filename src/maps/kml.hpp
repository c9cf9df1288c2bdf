// A KML or KMZ map turned into the text of one KML document, from a file
// the user picked or from the share link of a Google My Maps map; the page
// reads the placemarks itself. Nothing is stored and nothing is kept
// between calls.
//
//   const auto endpoints = maps::endpoints();
//   maps::LoadedKml map = maps::load_kml(source, endpoints);
//
// Every refusal is a Validation AppError with its French message. Files,
// downloads and the KML entry of an archive are bounded (kml_bound) before
// they are read; a link reaches only the endpoints' fixed hosts.
#pragma once

#include "maps/endpoints.hpp"

#include "common/record.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace maps {

/// The most bytes of a file, a download, the bytes read as KML and the KML
/// entry of an archive (20 Mo).
inline constexpr std::size_t kml_bound = 20'971'520;

/// The answer of map_kml_load: the KML text and the label of its origin.
struct LoadedKml {
  std::string kml;
  std::string source;
  static const common::Record<LoadedKml>& record();
};

/// A link ("http://" or "https://") or else a file path, trimmed first.
/// A link is downloaded here: call it off the store and off the main thread.
LoadedKml load_kml(std::string_view source, const maps::Endpoints& endpoints);

/// The `mid` of a My Maps share link (https, one of the two hosts, a path
/// under /maps/d/, the first `mid` decoded: 1 to 100 of [A-Za-z0-9_-]).
std::optional<std::string> my_maps_id(std::string_view link, const maps::Endpoints& endpoints);

/// The KML text of the bytes: plain UTF-8 KML, or a KMZ archive when they
/// begin with "PK".
std::string kml_text(std::string_view bytes);

/// The KML entry of a KMZ archive: "doc.kml" first, then the shortest name
/// ending ".kml" in any case, the earlier entry on a tie.
std::string kml_from_kmz(std::string_view archive);

}  // namespace maps
