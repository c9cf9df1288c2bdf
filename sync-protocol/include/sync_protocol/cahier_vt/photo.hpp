// Reserve photos of a VT notebook, synchronised on their own: the payload kind "cahier_vt_photo". Placeholder
// until the area declares its record (see sync_protocol/unmodelled.hpp).
#pragma once

#include "sync_protocol/unmodelled.hpp"

#include <string_view>

namespace sync_protocol::cahier_vt {

struct CahierVtPhoto : Unmodelled {
  static constexpr std::string_view json_name = "CahierVtPhoto";
};

}  // namespace sync_protocol::cahier_vt
