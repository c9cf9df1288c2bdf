// Cable life sheets, cable settings and cable types: the payload kinds "fiche_vie_cable", "cable_settings", "cable_type". Placeholders
// until the area declares its records (see sync_protocol/unmodelled.hpp).
#pragma once

#include "sync_protocol/unmodelled.hpp"

#include <string_view>

namespace sync_protocol::fiche_vie_cable {

struct FicheVieCable : Unmodelled {
  static constexpr std::string_view json_name = "FicheVieCable";
};
struct CableSettings : Unmodelled {
  static constexpr std::string_view json_name = "CableSettings";
};
struct CableType : Unmodelled {
  static constexpr std::string_view json_name = "CableType";
};

}  // namespace sync_protocol::fiche_vie_cable
