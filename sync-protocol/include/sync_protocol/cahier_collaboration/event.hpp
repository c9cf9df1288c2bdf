// Collaboration acts: the act (`Event`: who did what to which notebook, and
// when), the act as kept and exchanged (`Received`: what the central service
// added on taking it in), the state of one target that the collaboration
// view reports (`PointState`, only written), and the check of an act's
// contents, with the helpers the authorisation of acts shares.
//
// A received act is the data of the payload kind "cahier_vt_act" and the
// text of the `payload` column of `cahier_vt_acts`; SQL reads
// "$.event.action.type" and "$.event.cahierId" in it, so its member names
// and nesting are fixed.
#pragma once

#include "sync_protocol/cahier_collaboration/action.hpp"
#include "sync_protocol/cahier_collaboration/target.hpp"

#include <common/record.hpp>
#include <common/uuid.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sync_protocol::cahier_collaboration {

struct Event {
  common::Uuid id;
  common::Uuid cahier_id;
  std::string actor;  // any text when read; the check asks for a UUID
  std::string actor_name;
  std::string at;  // RFC 3339, by the check
  Action action;

  /// Whether the act is well formed: identifiers, texts within their
  /// bounds, dates in their forms and the contents of its action. Says
  /// nothing of whether the actor may do it.
  bool valid() const;

  static const common::Record<Event>& record();
  friend bool operator==(const Event& a, const Event& b) { return common::record_equal(a, b); }
};

struct Received {
  Event event;
  std::string received_at;  // empty until the central service took the act in
  bool late = false;        // arrived after the notebook was closed
  std::optional<std::uint32_t> reserve_number;  // written only when set
  static const common::Record<Received>& record();
  friend bool operator==(const Received& a, const Received& b) { return common::record_equal(a, b); }
};

/// The heads of each reserve's chain of changes, by reserve id in byte
/// order, pointing into the acts they were found in.
using ReserveHeads = std::map<std::string, std::vector<const Received*>>;

struct PointState {
  Target target;
  std::vector<common::Uuid> candidates;
  std::optional<common::Uuid> retained;
  bool needs_review = false;
  std::optional<std::string> reason;
  static const common::Record<PointState>& record();
  friend bool operator==(const PointState& a, const PointState& b) { return common::record_equal(a, b); }
};

/// At most `limit` bytes, not blank once Unicode white space is trimmed from
/// both ends, and no NUL.
bool text(std::string_view value, std::size_t limit);

/// At most 10,000 UUIDs, none nil, none twice; the empty list passes.
bool ids(const std::vector<common::Uuid>& list);

/// `fiche` and `operation` texts within 64; `installation` at most 64 bytes,
/// empty or blank allowed.
bool target_valid(const Target& target);

}  // namespace sync_protocol::cahier_collaboration
