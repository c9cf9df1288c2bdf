// src/planning/: a project's planning, its store and rules; served by
// commands/planning.cpp.
//
// A project's planning on the workstation: its events in `planning_events`
// (synchronised, kind "planning_event") and each user's last look in
// `planning_seen`, behind the commands planning_list, planning_save,
// planning_seen and planning_save_file:
//
//   const auto id = planning::mission_event_id(mission_id);  // the mission's one event
//   const planning::PlanningEvent event = planning::decode(payload);
//
// A database error is left to the command door (Storage); a stored payload
// that does not read is Validation "Événement local illisible.".
#pragma once

#include "domain/app_error.hpp"
#include "sqlite/sqlite.hpp"

#include "common/record.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/planning.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class AppState;
}

namespace planning {

using sync_protocol::planning::PlanningEvent;

inline constexpr std::string_view unreadable_message = "Événement local illisible.";
inline constexpr std::string_view invalid_export_message = "Export du planning invalide.";
/// The longest export saved, either kind (30 MiB).
inline constexpr std::size_t export_limit = 31'457'280;

/// One listed event.
struct PlanningItem {
  bool changed = false;  // changed by another account since the user's last look
  PlanningEvent event;
  std::string id;
  std::int64_t revision = 0;
  std::optional<std::string> sync;  // status of the event's newest outbox operation
  static const common::Record<PlanningItem>& record();
};

/// The answer of planning_list; members in alphabetical order.
struct PlanningListing {
  bool can_manage = false;
  std::vector<PlanningItem> items;
  std::string me;    // the actor
  std::string role;  // "agent", "responsable" or "admin"
  std::optional<std::string> seen_at;
  static const common::Record<PlanningListing>& record();
};

/// The command planning_list (also run by the listing benchmark).
PlanningListing planning_list(shell::AppState& state, std::string project_id);

/// The id of a mission's event: the mission UUID in lowercase hyphenated
/// form with its version digit (index 14) replaced by "8"; none when the
/// mission id is no UUID.
std::optional<std::string> mission_event_id(std::string_view mission_id);

/// A stored payload read as an event; `unreadable_message` otherwise.
PlanningEvent decode(std::string_view payload);

/// Whether an event last changed by `updated_by` at `updated_at` is new to
/// `actor`, who last looked at `seen_at` (texts compared byte by byte).
bool changed_since(const PlanningEvent& event, std::string_view actor, const std::optional<std::string>& seen_at);

/// The export kind and content check of planning_save_file: true for an
/// iCalendar file (a name ending ".ics" in any case), false for a PDF;
/// `invalid_export_message` when the bytes do not fit that kind.
bool checked_export(std::string_view file_name, std::span<const std::uint8_t> bytes);

/// The name proposed to the save dialog: each "/", "\", NUL and ":" made
/// "-", at most 150 characters.
std::string proposed_file_name(std::string_view file_name);

/// The Validation error carrying `message`.
domain::AppError invalid(std::string_view message);

/// What the synchronisation writes (received.cpp), inside its transaction:
/// an accepted state's event, `payload` its record's text, over the stored
/// one with the local revision grown by one.
void materialize(sqlite::Connection& db, const sync_protocol::State& state, std::string_view payload);
/// Erases the event alone: the service holds no version of it.
void erase_local(sqlite::Connection& db, std::string_view event_id);

// ---- The store (src/planning/store.cpp), under the store the command holds
// after its guards

/// What planning_save writes besides the event.
struct EventWrite {
  std::string project_id;
  std::optional<std::string> id;  // none: a new event
  std::int64_t expected_revision = 0;
  std::optional<std::string> mission_id;  // a new event of this mission
  std::string actor;
  std::string user_id;
  bool manager = false;
};

/// planning_save in one transaction: the stored revision checked, a new
/// event's creation stamped (a mission's event takes the mission's event
/// id, once), the change rule, then the row, its outbox operation and the
/// audit event "planning.save". Answers the item as listed, sync "pending".
PlanningItem save_event(sqlite::Connection& db, const EventWrite& write, PlanningEvent event);
/// Stamps the user's last look at the project's planning.
void mark_seen(sqlite::Connection& db, std::string_view user_id, std::string_view project_id);
/// Fills the listing's last look and items: the project's events not
/// deleted, in storage order, with their newest outbox status and whether
/// each is new to `listing.me`.
void list_events(const sqlite::Connection& db, std::string_view project_id, std::string_view user_id,
                 PlanningListing& listing);

/// The project deletion's erasure of the project's rows: its events and who saw
/// them when, inside the caller's transaction, after the tombstone that lets
/// the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace planning
