// Battery discharge tests: the payload kind "battery_test". Placeholder
// until the area declares its record (see sync_protocol/unmodelled.hpp).
#pragma once

#include "sync_protocol/unmodelled.hpp"

#include <string_view>

namespace sync_protocol::battery_test {

struct BatteryTest : Unmodelled {
  static constexpr std::string_view json_name = "BatteryTest";
};

}  // namespace sync_protocol::battery_test
