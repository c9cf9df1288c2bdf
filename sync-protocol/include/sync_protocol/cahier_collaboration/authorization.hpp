// Whether a participant's act may be recorded on a notebook, from the
// notebook as stored, the acts already known for it and the act itself.
//
//   if (auto refusal = authorize(notebook, acts, act, account, manages(standing)))
//     ...  // one of the "vt_" codes; nothing is stored
//
// The rules run in a fixed order and the first one broken gives the code:
// the act's check and author, an act delivered again, the notebook, a closed
// notebook, then the rules of the act's action.
#pragma once

#include "sync_protocol/cahier_collaboration/event.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sync_protocol::cahier_collaboration {

/// Whether a standing on the project (cahier_vt::authority) counts as the VT
/// manager's: VT manager or administrator.
inline bool manages(std::uint8_t standing) {
  return standing == cahier_vt::authority::manager || standing == cahier_vt::authority::administrator;
}

/// Nothing when `act` may be recorded by `actor` (`manager`: the VT manager
/// or an administrator of the project), else the refusal code.
std::optional<std::string> authorize(const cahier_vt::CahierVt& notebook, const std::vector<Received>& acts,
                                     const Event& act, std::string_view actor, bool manager);

}  // namespace sync_protocol::cahier_collaboration
