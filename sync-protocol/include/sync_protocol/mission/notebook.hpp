// What missions hold on a VT notebook, as the notebook save asks it: the
// part of the notebook a target covers (`scope`), the guard that refuses a
// change touching a held target or closing, archiving or trashing a notebook
// a mission holds (`cahier_change_allowed`), and the pointings and rows that
// agents signed in their entries and that a save may carry into the notebook
// under their signature (`attested`). Pure functions over records.
#pragma once

#include "sync_protocol/cahier_vt/attested.hpp"
#include "sync_protocol/cahier_vt/notebook.hpp"
#include "sync_protocol/mission/mission.hpp"
#include "sync_protocol/mission/saisie.hpp"

#include <common/uuid.hpp>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <span>
#include <string_view>

namespace sync_protocol::mission {

/// The part of `notebook` that `target` covers, as a JSON array of two: the
/// first fiche whose id is the target's fiche (only the target's row left in
/// its `installations` when it names one) and the generic fiche its
/// `genericId` names among the notebook's generics, or null. Nothing when
/// the notebook has no such fiche. The target's notebook is not compared.
std::optional<nlohmann::json> scope(const cahier_vt::CahierVt& notebook, const Target& target);

/// The notebook guard: "target_in_mission" when a held target of notebook
/// `cahier_id` covers different parts in the two versions (the targets are
/// examined first), "cahier_in_mission" when a target is held on it and the
/// change closes, archives or trashes it; nothing otherwise.
std::optional<std::string_view> cahier_change_allowed(const common::Uuid& cahier_id,
                                                      const cahier_vt::CahierVt& stored,
                                                      const cahier_vt::CahierVt& proposed,
                                                      std::span<const Target> held);

/// The pointings and installation rows that the entries' authors signed, for
/// the notebook's change rule. An entry attests only when it is the genuine
/// work of its mission's agent on a target whose work goes into the notebook:
///   - its mission is among `missions` (by identifier) and holds its target;
///   - its author is that mission's assignee;
///   - the target is validated, or withdrawn with its entry kept, or the
///     entry came late (the central service received it after the target was
///     withdrawn or the mission cancelled); an entry still in the agent's
///     hands, or withdrawn without being kept, attests nothing;
///   - when the mission's transmission names the entry, its digest is the
///     entry's own: content changed since the transmission attests nothing.
/// Each entry's `late` is expected as its stored row's `late` column holds it.
cahier_vt::Attested attested(std::span<const MissionSaisie> entries, const std::map<common::Uuid, Mission>& missions);

}  // namespace sync_protocol::mission
