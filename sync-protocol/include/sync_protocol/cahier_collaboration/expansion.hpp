// Reading meaning out of a notebook's flat list of acts, without writing
// anything: the statements an activation implies (`expand`), the state of
// every pointed item (`points`), the assignments in force and the heads of a
// reserve's chain of changes. Pure functions; each call recomputes from the
// whole list, in time about linear in its length, whatever the list holds
// (cycles among parents, ids naming absent acts, repeated ids).
//
//   auto states = points(notebook, acts);            // sorted by target
//   auto heads = reserve_heads(acts, reserve.id);    // two or more: concurrent
#pragma once

#include "sync_protocol/cahier_collaboration/event.hpp"

#include <common/uuid.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sync_protocol::cahier_collaboration {

/// The id of the statement implied by activation `activation` for `target`:
/// the first 16 bytes of the SHA-256 of [activation id, {fiche, installation,
/// operation}] written compactly, taken as they are.
common::Uuid implied_id(const common::Uuid& activation, const Target& target);

/// The acts copied in order, followed by the statements that the pointings
/// of each activation's snapshot imply (none whose id is already present).
std::vector<Received> expand(const std::vector<Received>& acts);
/// What `expand` appends to the acts: the implied statements alone.
std::vector<Received> implied(const std::vector<Received>& acts);

/// One state per target that has a candidate statement, in target order.
/// `notebook` gives the current definition of each target.
std::vector<PointState> points(const cahier_vt::CahierVt& notebook, const std::vector<Received>& acts);

/// The `assign` acts in force, in list order, pointing into `acts`.
std::vector<const Received*> active_assignments(const std::vector<Received>& acts);

/// The heads of the reserve `reserve_id`: its `reserve_change` acts that no
/// other change of it names as parent, in list order, pointing into `acts`.
std::vector<const Received*> reserve_heads(const std::vector<Received>& acts, std::string_view reserve_id);

/// `reserve_heads` of every reserve that a `reserve_change` of `acts` names,
/// by reserve id in byte order, in one pass over the acts.
ReserveHeads all_reserve_heads(const std::vector<Received>& acts);

}  // namespace sync_protocol::cahier_collaboration
