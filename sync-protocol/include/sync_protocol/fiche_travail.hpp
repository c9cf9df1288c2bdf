// Work sheets: the payload kind "fiche_travail". Placeholder
// until the area declares its record (see sync_protocol/unmodelled.hpp).
#pragma once

#include "sync_protocol/unmodelled.hpp"

#include <string_view>

namespace sync_protocol::fiche_travail {

struct FicheTravail : Unmodelled {
  static constexpr std::string_view json_name = "FicheTravail";
};

}  // namespace sync_protocol::fiche_travail
