// Three checks put to a notebook in shared pointing: what still prevents
// closing it, whether an edit leaves its pointings alone, and whether it is
// still the notebook an activation captured. Pure functions.
#pragma once

#include "sync_protocol/cahier_collaboration/event.hpp"

#include <string>
#include <vector>

namespace sync_protocol::cahier_collaboration {

/// French lines, in four groups: points awaiting the VT manager, reserves
/// changed concurrently, statements outside any work share, assignments in
/// conflict or not transmitted. Empty when nothing prevents closing.
std::vector<std::string> closure_issues(const cahier_vt::CahierVt& notebook, const std::vector<Received>& acts);
/// The same, given `heads`, the `all_reserve_heads` of `acts`.
std::vector<std::string> closure_issues(const cahier_vt::CahierVt& notebook, const std::vector<Received>& acts,
                                        const ReserveHeads& heads);

/// Whether `proposed` keeps the pointings of `stored`: every fiche's records
/// and every installation's cells and column signature (name, date, visa,
/// signer and signing time). Fiches and installations that `proposed` drops
/// are not looked at; new ones must hold nothing pointed.
bool legacy_pointages_unchanged(const cahier_vt::CahierVt& stored, const cahier_vt::CahierVt& proposed);

/// Whether `notebook` equals the activation's `snapshot` but for `updatedAt`.
bool activation_snapshot_matches(const cahier_vt::CahierVt& snapshot, const cahier_vt::CahierVt& notebook);

}  // namespace sync_protocol::cahier_collaboration
