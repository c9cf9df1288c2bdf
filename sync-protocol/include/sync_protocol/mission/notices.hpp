// The notices that tell a viewer, after a synchronisation pull, what changed
// on a mission: a new mission, a cancellation, a withdrawn fiche, a fiche
// sent back, validations, or, for a VT manager, a transmission to check.
#pragma once

#include "sync_protocol/mission/mission.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace sync_protocol::mission {

struct Notice {
  std::string title;
  std::string body;
  friend bool operator==(const Notice&, const Notice&) = default;
};

/// The notices for `actor` (an account identifier, compared byte for byte)
/// between the version known before the pull (`previous`, none when first
/// seen) and `current`; `manager` tells whether the viewer is a VT manager of
/// the mission's project.
std::vector<Notice> notices(const Mission* previous, const Mission& current, std::string_view actor, bool manager);

}  // namespace sync_protocol::mission
