// Planning events: one entry of a project's planning (a test, a training, an
// on-call duty, a leave, a meeting, an absence or an intervention) with its
// span, place, assigned agents, links to a VT notebook and anomaly sheets,
// cancellation and deletion flags. One JSON form wherever an event goes:
// the payload kind "planning_event", the `payload` column of
// `planning_events`, the `event` argument of `planning_save` and the
// planning commands' answers.
//
// Its rules: `issue` (the first problem, in French) and `change_allowed` (a
// `planning_` refusal code).
#pragma once

#include <common/record.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sync_protocol::planning {

struct Assignee {
  std::string account;
  std::string name;
  static const common::Record<Assignee>& record();
  friend bool operator==(const Assignee& a, const Assignee& b) { return common::record_equal(a, b); }
};

struct PlanningEvent {
  std::string kind;   // "essai", "formation", "astreinte", "conge", "reunion", "absence", "intervention"
  std::string title;
  std::string start;  // "%Y-%m-%d" for an all-day event, else "%Y-%m-%dT%H:%M" (local time)
  std::string end;    // same form; an all-day event's last day is included
  bool all_day = false;
  std::optional<std::string> base_id;   // written only when present
  std::optional<std::string> poste_id;  // written only when present
  std::string location;
  std::vector<Assignee> assignees;        // written only when not empty
  std::optional<std::string> cahier_id;  // written only when present
  std::vector<std::string> fa_ids;        // written only when not empty
  std::string notes;
  std::string equipment;
  std::string authorization;
  std::string contact;
  bool cancelled = false;
  std::string cancel_reason;
  bool deleted = false;  // a tombstone kept for synchronisation
  std::string created_by;
  std::string created_at;
  std::string updated_by;
  std::string updated_at;

  /// The event check: the first problem as a French phrase, or nothing.
  std::optional<std::string_view> issue() const;
  /// Whether `actor` may store this event over `previous` (none for a
  /// creation); `manager` tells whether the actor is the project's VT
  /// manager. Nothing, or one of the five refusal codes beginning with
  /// "planning_".
  std::optional<std::string_view> change_allowed(const PlanningEvent* previous, std::string_view actor,
                                                 bool manager) const;
  /// "conge" and "absence".
  static bool is_leave(std::string_view kind);

  static const common::Record<PlanningEvent>& record();
  friend bool operator==(const PlanningEvent& a, const PlanningEvent& b) { return common::record_equal(a, b); }
};

/// The minutes since 1970-01-01 00:00 of a start or an end, the wall-clock
/// time counted as universal time: an all-day text is a date, its day's
/// first minute for a start and the next day's for an end; a timed text is
/// "%Y-%m-%dT%H:%M". Nothing for a text that does not match or names no
/// existing date or time.
std::optional<std::int64_t> minutes(std::string_view text, bool all_day, bool end);

/// 1 to 64 bytes, no NUL byte.
bool id_ok(std::string_view text);

/// At most `max_bytes` bytes, no NUL byte; empty and blank texts pass.
bool text(std::string_view value, std::size_t max_bytes);

}  // namespace sync_protocol::planning
