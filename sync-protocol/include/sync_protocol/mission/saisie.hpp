// A mission entry: what the agent filled in for one target of his mission,
// kept apart from the notebook: his copy of the targeted fiche, the reserves
// he raised, who wrote it, when, from which workstation and under which
// takeover rank, and whether the central service received it late. One JSON
// form wherever an entry goes: the payload kind "mission_saisie", the
// `payload` column of `mission_saisies`, the mission commands' answers. Its
// compact text is the input of its content digest, so member order and
// omissions are fixed.
//
// An entry carries no identifier: `saisie_entity` derives it from the
// mission and the target, so that a mission holds at most one entry per
// target.
#pragma once

#include "sync_protocol/cahier_vt/fiche.hpp"
#include "sync_protocol/cahier_vt/reserve.hpp"
#include "sync_protocol/mission/mission.hpp"

#include <common/record.hpp>
#include <common/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sync_protocol::mission {

/// What the entry rule answers: a refusal code, or allowed. `closed` (when
/// allowed) tells that the target no longer takes entries: the mission is
/// cancelled or the target withdrawn; the caller decides what to do then.
struct SaisieVerdict {
  std::optional<std::string_view> refusal;
  bool closed = false;
  friend bool operator==(const SaisieVerdict&, const SaisieVerdict&) = default;
};

struct MissionSaisie {
  common::Uuid mission_id;
  common::Uuid cahier_id;
  std::optional<std::string> installation;  // written only when present
  std::string author;                       // account identifier, kept as text
  std::string author_name;
  cahier_vt::Fiche fiche;                   // its `id` names the targeted fiche
  std::vector<cahier_vt::Reserve> reserves;  // written only when not empty
  std::string updated_at;
  std::optional<std::string> device;  // written only when present
  std::uint32_t claim = 0;            // takeover rank; written only when not 0
  bool late = false;                  // set by the central service; written only when true

  /// The well-formedness test of an entry saved or received.
  bool valid() const;
  /// Whether `actor` may store this entry under the identifier `entity` over
  /// `stored` (the entry stored under it so far, none for a first save),
  /// `mission` being the entry's stored mission.
  SaisieVerdict change_allowed(const MissionSaisie* stored, const Mission& mission, const common::Uuid& entity,
                               std::string_view actor) const;
  /// The target the entry fills in: notebook, fiche and installation, with
  /// neither withdrawal nor review.
  Target target() const;
  /// SHA-256 of the compact text with `late` taken as false, as 64
  /// lower-case hexadecimal characters.
  std::string digest() const;

  static const common::Record<MissionSaisie>& record();
  friend bool operator==(const MissionSaisie& a, const MissionSaisie& b) { return common::record_equal(a, b); }
};

/// The identifier of the entry for `target` of mission `mission`: the first
/// 16 bytes of SHA-256 over "corvantile-mission-saisie-v1", the mission's 16
/// bytes, the notebook's 16 bytes, the fiche, a zero byte and the
/// installation (nothing when absent); no version or variant bits are set.
common::Uuid saisie_entity(const common::Uuid& mission, const Target& target);

}  // namespace sync_protocol::mission
