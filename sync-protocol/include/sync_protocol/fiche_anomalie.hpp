// Anomaly sheets: the payload kind "fiche_anomalie". Placeholder
// until the area declares its record (see sync_protocol/unmodelled.hpp).
#pragma once

#include "sync_protocol/unmodelled.hpp"

#include <string_view>

namespace sync_protocol::fiche_anomalie {

struct FicheAnomalie : Unmodelled {
  static constexpr std::string_view json_name = "FicheAnomalie";
};

}  // namespace sync_protocol::fiche_anomalie
