// Folding a notebook's acts into a copy of it: the reserves as their chains
// of changes leave them, the pointings the point states retain, the marks of
// lifted reserves settled, and each installation column signed with the
// names, visas and date of the statements retained in it. Pure functions.
#pragma once

#include "sync_protocol/cahier_collaboration/event.hpp"

#include <vector>

namespace sync_protocol::cahier_collaboration {

/// The current reserves: the stored ones, each reserve whose chain has one
/// head rebuilt from it (or dropped when the head deletes it), sorted by
/// `number` (stable).
std::vector<cahier_vt::Reserve> reserves(const cahier_vt::CahierVt& notebook, const std::vector<Received>& acts);

/// The notebook with its acts folded in. A closed or archived notebook takes
/// only its current reserves, its pointings staying as stored.
cahier_vt::CahierVt project(const cahier_vt::CahierVt& notebook, const std::vector<Received>& acts);
/// The same, given `heads`, the `all_reserve_heads` of `acts`.
cahier_vt::CahierVt project(const cahier_vt::CahierVt& notebook, const std::vector<Received>& acts,
                            const ReserveHeads& heads);

}  // namespace sync_protocol::cahier_collaboration
