// Planning events: the payload kind "planning_event". Placeholder
// until the area declares its record (see sync_protocol/unmodelled.hpp).
#pragma once

#include "sync_protocol/unmodelled.hpp"

#include <string_view>

namespace sync_protocol::planning {

struct PlanningEvent : Unmodelled {
  static constexpr std::string_view json_name = "PlanningEvent";
};

}  // namespace sync_protocol::planning
