// Missions and mission entries: the payload kinds "mission", "mission_saisie". Placeholders
// until the area declares its records (see sync_protocol/unmodelled.hpp).
#pragma once

#include "sync_protocol/unmodelled.hpp"

#include <string_view>

namespace sync_protocol::mission {

struct Mission : Unmodelled {
  static constexpr std::string_view json_name = "Mission";
};
struct MissionSaisie : Unmodelled {
  static constexpr std::string_view json_name = "MissionSaisie";
};

}  // namespace sync_protocol::mission
