// Maintenance sheets and the maintenance settings: the payload kinds "fiche_maintenance", "maintenance_settings". Placeholders
// until the area declares its records (see sync_protocol/unmodelled.hpp).
#pragma once

#include "sync_protocol/unmodelled.hpp"

#include <string_view>

namespace sync_protocol::fiche_maintenance {

struct FicheMaintenance : Unmodelled {
  static constexpr std::string_view json_name = "FicheMaintenance";
};
struct MaintenanceSettings : Unmodelled {
  static constexpr std::string_view json_name = "MaintenanceSettings";
};

}  // namespace sync_protocol::fiche_maintenance
