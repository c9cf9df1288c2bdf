// Features of the project map: the payload kind "map_feature". Placeholder
// until the area declares its record (see sync_protocol/unmodelled.hpp).
#pragma once

#include "sync_protocol/unmodelled.hpp"

#include <string_view>

namespace sync_protocol::project_map {

struct MapFeature : Unmodelled {
  static constexpr std::string_view json_name = "MapFeature";
};

}  // namespace sync_protocol::project_map
