// Geo plans and their source chunks: the payload kinds "geo_plan", "geo_source". Placeholders
// until the area declares its records (see sync_protocol/unmodelled.hpp).
#pragma once

#include "sync_protocol/unmodelled.hpp"

#include <string_view>

namespace sync_protocol::geo {

struct GeoPlan : Unmodelled {
  static constexpr std::string_view json_name = "GeoPlan";
};
struct GeoSource : Unmodelled {
  static constexpr std::string_view json_name = "GeoSource";
};

}  // namespace sync_protocol::geo
