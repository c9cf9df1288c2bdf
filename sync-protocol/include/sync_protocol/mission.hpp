// Missions and mission entries: the payload kinds "mission" and
// "mission_saisie". The entry is a placeholder until the area declares its
// record (see sync_protocol/unmodelled.hpp).
#pragma once

#include "sync_protocol/mission/mission.hpp"
#include "sync_protocol/unmodelled.hpp"

#include <string_view>

namespace sync_protocol::mission {

struct MissionSaisie : Unmodelled {
  static constexpr std::string_view json_name = "MissionSaisie";
};

}  // namespace sync_protocol::mission
