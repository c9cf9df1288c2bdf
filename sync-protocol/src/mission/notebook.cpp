// The part of a notebook a mission target covers, the notebook guard, and
// the attested set built from mission entries.
#include "sync_protocol/mission/notebook.hpp"

#include <common/json.hpp>

#include <algorithm>
#include <cctype>

namespace sync_protocol::mission {
namespace {

// Links missions and notebooks in both directions. `scope` extracts as JSON what a target covers,
// and cahier_change_allowed compares that extract before and after a change to keep held work
// still. `attested` filters entries through `attests` and collects the records and rows signed by
// their author. The pointer from find_fiche leads into the vector it was given and is null for an
// unknown id.
const cahier_vt::Fiche* find_fiche(const std::vector<cahier_vt::Fiche>& fiches, std::string_view id) {
  const auto found = std::find_if(fiches.begin(), fiches.end(), [&](const cahier_vt::Fiche& f) { return f.id == id; });
  return found == fiches.end() ? nullptr : &*found;
}

bool same_digest(std::string_view a, std::string_view b) {
  // Passing both ends makes different lengths unequal. Case is ignored because is_hex_digest
  // accepts both, so "AB" matches "ab". The casts are needed since tolower is undefined for
  // negative values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Whether the entry is its mission agent's work on a target whose work goes
// into the notebook, unchanged since a transmission that names it.
bool attests(const MissionSaisie& entry, const std::map<common::Uuid, Mission>& missions) {
  const auto found = missions.find(entry.mission_id);
  if (found == missions.end()) return false;
  const Mission& mission = found->second;
  const Target* target = mission.target(entry.cahier_id, entry.fiche.id, entry.installation);
  if (target == nullptr || entry.author != mission.assignee) return false;
  // Work on a target still open is carried only if the entry is late; a withdrawn target carries
  // it if `kept` is set.
  const bool carried = target->validated() || (target->withdrawn && target->withdrawn->kept) || entry.late;
  if (!carried) return false;
  if (!mission.transmission) return true;
  const common::Uuid entity = saisie_entity(entry.mission_id, *target);
  // Only a reference to this entity can refuse the entry; if none names it, the entry passes. The
  // digest ignores `late`, so setting that flag later does not break the match.
  for (const SaisieRef& ref : mission.transmission->saisies)
    if (ref.entity_id == entity && !same_digest(ref.digest, entry.digest())) return false;
  return true;
}

}  // namespace

std::optional<nlohmann::json> scope(const cahier_vt::CahierVt& notebook, const Target& target) {
  const cahier_vt::Fiche* fiche = find_fiche(notebook.fiches, target.fiche);
  if (fiche == nullptr) return std::nullopt;
  const cahier_vt::Fiche* generic = fiche->generic_id ? find_fiche(notebook.generics, *fiche->generic_id) : nullptr;
  nlohmann::json covered = nlohmann::json::array();
  if (target.installation) {
    // Narrows a copy, leaving the notebook untouched. The fiche's other fields stay in the
    // extract, so changing them also counts as touching the target.
    cahier_vt::Fiche row_only = *fiche;
    cahier_vt::keep_installation(row_only.installations, *target.installation);
    covered.push_back(common::to_value(row_only));
  } else {
    covered.push_back(common::to_value(*fiche));
  }
  // The generic belongs to the extract, so editing it affects each target whose fiche refers to
  // it. An unknown generic_id gives null, like an absent one.
  covered.push_back(generic != nullptr ? common::to_value(*generic) : nlohmann::json(nullptr));
  return covered;
}

std::optional<std::string_view> cahier_change_allowed(const common::Uuid& cahier_id,
                                                      const cahier_vt::CahierVt& stored,
                                                      const cahier_vt::CahierVt& proposed,
                                                      std::span<const Target> held) {
  bool holds_notebook = false;
  for (const Target& target : held) {
    if (target.cahier_id != cahier_id) continue;
    holds_notebook = true;
    const auto before = scope(stored, target);
    const auto after = scope(proposed, target);
    // A fiche missing on both sides is no change; missing on one side only, it is a refusal.
    if (!before && !after) continue;
    if (!before || !after || !common::json_equal(*before, *after)) return "target_in_mission";
  }
  if (!holds_notebook) return std::nullopt;
  // Only the move into these states is refused: a notebook already closed may stay closed.
  if (proposed.state != stored.state && (proposed.state == "closed" || proposed.state == "archived"))
    return "cahier_in_mission";
  if (proposed.trashed_at && !stored.trashed_at) return "cahier_in_mission";
  return std::nullopt;
}

cahier_vt::Attested attested(std::span<const MissionSaisie> entries, const std::map<common::Uuid, Mission>& missions) {
  cahier_vt::Attested set;
  for (const MissionSaisie& entry : entries) {
    if (!attests(entry, missions)) continue;
    const cahier_vt::Fiche& fiche = entry.fiche;
    for (const auto& [operation, pointing] : fiche.records)
      if (pointing.signed_by == entry.author) set.add_record(fiche.id, operation, pointing);
    for (const cahier_vt::Installation& row : fiche.installations) {
      if (row.signed_by != entry.author) continue;
      // An entry for one installation attests that row alone, even if its author signed others.
      if (entry.installation && row.id != *entry.installation) continue;
      set.add_installation(fiche.id, row);
    }
  }
  return set;
}

}  // namespace sync_protocol::mission
