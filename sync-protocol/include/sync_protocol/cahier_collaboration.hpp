// Acts of notebook collaboration as the central service returns them: the payload kind "cahier_vt_act". Placeholder
// until the area declares its record (see sync_protocol/unmodelled.hpp).
#pragma once

#include "sync_protocol/unmodelled.hpp"

#include <string_view>

namespace sync_protocol::cahier_collaboration {

struct Received : Unmodelled {
  static constexpr std::string_view json_name = "Received";
};

}  // namespace sync_protocol::cahier_collaboration
