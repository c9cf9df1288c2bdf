// What changed in the missions during a pull, told to the user: the event
// mission-notices to the front end and desktop notifications.
//
//   auto before = business_sync::mission_snapshot(app);   // none when the store refused
//   ... pull ...
//   business_sync::announce_missions(app, before);
//
// Neither ever fails: a refused store, a locked session or a failed
// delivery means no notice.
#pragma once

#include "missions/missions.hpp"

#include <optional>
#include <string>
#include <vector>

namespace shell {
class App;
}

namespace business_sync {

namespace mission = sync_protocol::mission;

/// From this many notices on, one notification sums them up.
inline constexpr std::size_t notices_summed_up_from = 4;

std::optional<missions::Snapshot> mission_snapshot(shell::App& app);

void announce_missions(shell::App& app, const std::optional<missions::Snapshot>& before);

/// The desktop notifications of a list of notices: each one while fewer than
/// four, else {"Missions", "<n> nouveautés dans vos missions."}.
std::vector<mission::Notice> desktop_notifications(const std::vector<mission::Notice>& notices);

}  // namespace business_sync
