// src/missions/: the missions and their saisies; served by
// commands/missions_commands.cpp and missions_saisie.cpp, and used by the
// notebook area and the synchronisation.
//
// Missions on the workstation: the store operations over `missions` and
// `mission_saisies` shared by the mission commands, the notebook commands and
// the synchronisation run, the refusal texts of every mission rule, and the
// checks the notebook save and the notebook photo command ask before they
// accept a change:
//
//   const auto held = missions::locked_targets(db, project_id);
//   std::vector<mission::Target> targets;                   // what the notebook guard takes
//   for (const auto& locked : held) targets.push_back(locked.target);
//   if (const auto code = mission::cahier_change_allowed(id, stored, proposed, targets))
//     throw missions::refused(*code);
//   const cahier_vt::Attested signed_work = missions::attested(db, id);
//
// Every operation runs on the connection of the held store, inside the
// caller's transaction when it writes. A database error is left to the
// command door (Storage); a stored payload that does not read is Validation
// "Mission locale illisible.".
#pragma once

#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "doors/project_access.hpp"
#include "sqlite/sqlite.hpp"

#include "common/record.hpp"
#include "common/uuid.hpp"

#include "sync_protocol/cahier_vt/attested.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/mission/mission.hpp"
#include "sync_protocol/mission/notices.hpp"
#include "sync_protocol/mission/saisie.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class AppState;
class Store;
}

namespace missions {

namespace mission = sync_protocol::mission;

inline constexpr std::string_view unreadable_message = "Mission locale illisible.";
inline constexpr std::string_view invalid_message = "Mission invalide.";

/// A stored mission of one project.
struct StoredMission {
  std::string id;
  mission::Mission mission;
  std::optional<std::string> sync_error;  // the last refusal of the central service
};

/// A stored mission of any project.
struct LocatedMission {
  std::string id;
  std::string project_id;
  mission::Mission mission;
};

/// The device that holds an agent's work on a mission, and its claim.
struct Holder {
  std::string device;
  std::uint32_t claim = 0;
  friend bool operator==(const Holder&, const Holder&) = default;
};

/// A target a mission locks, with the name of the agent who holds it.
struct LockedTarget {
  mission::Target target;
  std::string assignee_name;
};

/// The Validation error carrying `message`.
domain::AppError invalid(std::string_view message);

// The record arguments of the mission commands, each refused as a whole
// with the command's own message (src/missions/arguments.cpp, also
// built alone into the argument fuzz target).

/// A `mission` argument; `invalid_message` unless it reads.
mission::Mission mission_argument(const nlohmann::json& argument);
/// A `fiche` argument; "Fiche invalide." unless it reads.
sync_protocol::cahier_vt::Fiche fiche_argument(const nlohmann::json& argument);
/// A `reserves` argument; "Réserves invalides." unless it reads.
std::vector<sync_protocol::cahier_vt::Reserve> reserves_argument(const nlohmann::json& argument);
/// An identifier argument; "Identifiant invalide." unless a UUID.
common::Uuid identifier(std::string_view text);

/// The stored text read as a `mission::Mission` or a `mission::MissionSaisie`
/// (the only two instances); `unreadable_message` otherwise.
template <class Record>
Record decode(std::string_view payload);
/// The compact JSON of a record; `invalid_message` when it cannot be written.
std::string encode(const mission::Mission& record);
std::string encode(const mission::MissionSaisie& record);

/// The content digest of an entry read from its stored `payload`. Every
/// writer of `mission_saisies` stores `encode` of the entry, so the payload
/// of an entry that did not come late is the very text the digest hashes.
std::string stored_digest(std::string_view payload, const mission::MissionSaisie& entry);

/// The project's missions, most recently written first; the first payload
/// that does not read fails the whole call.
std::vector<StoredMission> missions(const sqlite::Connection& db, std::string_view project_id);
/// Every stored mission, of all projects, in storage order.
std::vector<LocatedMission> all_missions(const sqlite::Connection& db);

/// Whether an operation of `kind` ("mission", "mission_saisie") for the
/// entity still waits in the outbox (pending or blocked).
bool pending(const sqlite::Connection& db, std::string_view kind, std::string_view entity_id);
/// This workstation's device identifier; none when it is not bound.
std::optional<std::string> device(const sqlite::Connection& db);

/// Among the entries that carry a device, the one with the highest claim
/// (the later one on a tie); none when no entry carries a device.
std::optional<Holder> holder(std::span<const mission::MissionSaisie> entries);
/// The same rule, one entry at a time in reading order.
void hold(std::optional<Holder>& held, const mission::MissionSaisie& entry);

/// The French sentence of a refusal code; "Modification refusée." for a
/// code the table does not hold.
std::string_view refusal(std::string_view code);
/// Forbidden with `refusal` of the code.
domain::AppError refused(std::string_view code);

/// The targets locked by the project's missions that the central service
/// has not refused (no `sync_error`): open targets of missions not
/// cancelled, missions most recently written first, targets in list order.
std::vector<LockedTarget> locked_targets(const sqlite::Connection& db, std::string_view project_id);

/// The pointings and installation rows that the notebook's entries carry
/// as their agent's genuine work (mission::attested over the entries stored
/// for the notebook, each with its row's `late`, and the missions they name
/// in the notebook's project).
sync_protocol::cahier_vt::Attested attested(const sqlite::Connection& db, std::string_view notebook_id);

/// Whether an entry of `account` on the notebook holds the reserve
/// `reserve_id`; entries are read in storage order up to the first that does.
bool own_reserve(const sqlite::Connection& db, std::string_view notebook_id, std::string_view account,
                 std::string_view reserve_id);

/// The author's entries of a mission, in storage order; the first payload
/// of the mission that does not read fails the whole call.
std::vector<mission::MissionSaisie> own_saisies(const sqlite::Connection& db, std::string_view mission_id,
                                                std::string_view author);

/// The ids of the photos the reserves refer to.
std::set<std::string, std::less<>> photo_ids(std::span<const sync_protocol::cahier_vt::Reserve> reserves);

// ---- What the synchronisation brings: received versions, purges, notices

/// The notebook's erasure of one of its photos (cahier_vt::erase_photo or
/// cahier_vt::purge_photo), passed in from above: the notebook reads the
/// missions, so they cannot call it.
using PhotoErasure = std::function<void(sqlite::Connection&, std::string_view photo_id)>;

/// Every stored mission, of all projects, by its id.
using Snapshot = std::map<std::string, mission::Mission, std::less<>>;

/// Writes a mission the central service accepted over the local row, and
/// clears its refusal; Validation "Mission reçue invalide." when it fails
/// its check. Inside the page's transaction.
void materialize(sqlite::Connection& db, const sync_protocol::State& state, const mission::Mission& received);
/// Writes an accepted entry over the local row (with its `late`, refusal
/// cleared), deleting by `erase_photo` the photos the local entry referred
/// to that neither the received entry nor the notebook's payload names;
/// Validation "Saisie de mission reçue invalide." when it fails its check.
void materialize_saisie(sqlite::Connection& db, const sync_protocol::State& state,
                        const mission::MissionSaisie& received, const PhotoErasure& erase_photo);
/// A receipt of the mission: the refusal's code, or none once accepted.
void record_refusal(sqlite::Connection& db, std::string_view mission_id, const std::optional<std::string>& refusal);
/// A receipt refusing the entry, with its code.
void record_saisie_refusal(sqlite::Connection& db, std::string_view entry_id, std::string_view refusal);
/// A receipt accepting the entry: its `late` as the service judged it, no
/// refusal.
void record_saisie_accepted(sqlite::Connection& db, std::string_view entry_id, bool late);

/// The signed-in user as the standing on a project needs him: whether
/// project_access::administrator answered true for him (asked before the
/// store was taken) and the store's clock in Unix seconds.
struct Viewer {
  domain::User user;
  bool administrator = false;
  std::int64_t now = 0;
};

/// The project of a cancelled mission the central service knows and the
/// user manages, before its definitive deletion; the refusal otherwise.
std::string purgeable(const sqlite::Connection& db, const Viewer& viewer, std::string_view mission_id);
/// Erases a purged mission: the photos only its entries used (their unsent
/// operations superseded, then `purge_photo`), its entries, their unsent
/// operations and bases, the mission, then the audit event
/// "mission.purged". Inside the caller's transaction.
void erase_purged(sqlite::Connection& db, std::string_view mission_id, const PhotoErasure& purge_photo);

Snapshot snapshot(const sqlite::Connection& db);
/// What changed for the user in every stored mission since `before` (an
/// empty snapshot knows no mission). A project whose standing cannot be
/// had counts the user as an agent there.
std::vector<mission::Notice> notices(const sqlite::Connection& db, const Snapshot& before, const Viewer& viewer);

// ---- The commands' answers, members in name order

struct ListedMission {
  bool active = false;
  bool held_elsewhere = false;  // the assignee's work is held by another device
  std::string id;
  mission::Mission mission;
  std::optional<std::string> sync_error;  // the refusal's sentence
  bool unsent = false;
  static const common::Record<ListedMission>& record();
};

struct ListedSaisie {
  std::string digest;
  std::string id;
  bool late = false;
  mission::MissionSaisie saisie;
  std::optional<std::string> sync_error;  // the refusal's sentence
  bool unsent = false;
  static const common::Record<ListedSaisie>& record();
};

struct MissionListing {
  bool bound = false;
  bool manager = false;
  std::string me;
  std::vector<ListedMission> missions;
  std::vector<ListedSaisie> saisies;
  static const common::Record<MissionListing>& record();
};

struct SavedMission {
  std::string id;
  mission::Mission mission;
  static const common::Record<SavedMission>& record();
};

struct SavedSaisie {
  std::string digest;
  std::string id;
  mission::MissionSaisie saisie;
  static const common::Record<SavedSaisie>& record();
};

/// Who acts on a project's missions.
struct Acting {
  domain::User user;
  project_access::Standing standing = project_access::agent;
  std::string me;
  bool manager() const { return standing != project_access::agent; }
};

/// The session check, then for a command that writes the reader refusal and
/// the project guard, then the standing on the project and the acting
/// account; under the store the command holds, `administrator` asked before.
Acting acting(shell::Store& store, std::string_view project_id, bool administrator, bool writes);

/// The command mission_list (also run by the listing benchmark).
MissionListing mission_list(shell::AppState& state, std::string project_id);

// ---- The commands' store operations (src/missions/store.cpp), each under
// the store the command holds after its guards

/// Who writes: the account, its actor name and display name, and whether
/// it manages the project.
struct Author {
  std::string user_id;
  std::string me;
  std::string name;
  bool manager = false;
};

/// Writes a mission over its row with its refusal cleared, inside the
/// caller's transaction.
void store_mission(sqlite::Connection& db, std::string_view id, std::string_view project_id,
                   const mission::Mission& record, std::string_view updated_at);

/// mission_save in one transaction: a new mission (no `id`) takes the next
/// number and its author; an edited one keeps its number and creation; the
/// mission rules, then the overlap with another mission's open targets,
/// refuse it; then the row, its outbox operation and the audit event.
SavedMission save_mission(sqlite::Connection& db, const Author& author, std::string_view project_id,
                          const std::optional<std::string>& id, mission::Mission proposed);
/// mission_transmit in one transaction: the digests of the entries of the
/// open targets, the state "transmise", the row, outbox and audit event.
SavedMission transmit_mission(sqlite::Connection& db, const Author& author, std::string_view project_id,
                              const std::string& id, std::string_view motif);
/// mission_discard: deletes the mission the central service refused, unless
/// the service knows it (Validation then).
void discard_refused(sqlite::Connection& db, std::string_view project_id, std::string_view id);
/// mission_acknowledge: clears the mission's refusal.
void acknowledge_refusal(sqlite::Connection& db, std::string_view project_id, std::string_view id);
/// mission_list's answer: the missions `me` sees (all of them for a
/// manager) with their entries, outbox state and refusals.
MissionListing list_missions(const sqlite::Connection& db, std::string_view project_id, const std::string& me,
                       bool manager);

/// What mission_saisie_save writes besides the entry's fiche and reserves.
struct SaisieWrite {
  std::string project_id;
  std::string mission_id;
  std::string cahier_id;
  std::optional<std::string> installation;
  std::string author;
  std::string author_name;
  bool takeover = false;  // take over the work held on another device
};
/// mission_saisie_save in one transaction: the device claim, the entry
/// rules, the photos the entry dropped (by `erase_photo`) with their unsent
/// operations, the entry and its outbox operation.
SavedSaisie save_saisie(sqlite::Connection& db, const SaisieWrite& write, mission::MissionSaisie saisie,
                        const PhotoErasure& erase_photo);

/// The project deletion's erasure of the project's rows: its missions and their
/// entries, inside the caller's transaction, after the tombstone that lets the
/// retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace missions
