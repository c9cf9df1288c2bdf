// The mission commands' writes and listing: each writing operation works in
// one transaction, so a refusal at any step leaves missions, outbox and audit
// trail as they were.
#include "missions/missions.hpp"

#include "journal/business_sync.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace missions {
namespace {

using domain::AppError;

// Also the answer for a mission of another project, since lookups here match the project as well
// as the id.
constexpr std::string_view mission_not_found = "Mission introuvable.";

// No code stays no text, so a listed item has a sentence exactly when its row holds a refusal.
std::optional<std::string> refusal_text(const std::optional<std::string>& code) {
  if (!code) return std::nullopt;
  return std::string(refusal(*code));
}

// A target without an installation covers the whole fiche. On the same notebook and fiche, a
// target with no installation meets one for installation X, while targets for X and Y do not meet.
bool overlap(const mission::Target& a, const mission::Target& b) {
  if (a.cahier_id != b.cahier_id || a.fiche != b.fiche) return false;
  return !a.installation || !b.installation || *a.installation == *b.installation;
}

// The first other mission of the project, not cancelled nor refused, whose
// open targets meet an open target of `proposed`.
const StoredMission* overlapping(const std::vector<StoredMission>& stored, std::string_view id,
                                 const mission::Mission& proposed) {
  // The result points into `stored`, so it is valid as long as the caller keeps that vector
  // unchanged.
  for (const StoredMission& other : stored) {
    // The mission's own row is skipped, otherwise an edit that keeps its targets would collide
    // with itself. Refused and cancelled missions hold no target against others.
    if (other.id == id || other.sync_error || other.mission.state == "annulee") continue;
    for (const mission::Target& mine : proposed.targets) {
      // A closed target takes nothing from another mission, so it is left out on both sides.
      if (!mine.open()) continue;
      for (const mission::Target& theirs : other.mission.targets)
        if (theirs.open() && overlap(mine, theirs)) return &other;
    }
  }
  return nullptr;
}

// Called after the row is written and before the commit, so row, outbox operation and audit event
// stand or fall together. The payload is built from a const reference, which leaves the caller
// free to move the mission afterwards.
void journal_and_audit(sqlite::Connection& db, const Author& author, std::string_view project_id,
                       const std::string& id, const mission::Mission& saved, std::string_view action) {
  journal::enqueue_after(db, project_id, id, sync_protocol::Payload{saved});
  database::audit(db, author.user_id, action, "mission", id);
}

// Both id and project must match, so a command opened on one project cannot reach a mission of
// another.
mission::Mission project_mission(const sqlite::Connection& db, std::string_view id, std::string_view project_id) {
  const std::optional<std::string> payload =
      db.query_optional_text("SELECT payload FROM missions WHERE id=?1 AND project_id=?2", id, project_id);
  if (!payload) throw invalid(mission_not_found);
  return decode<mission::Mission>(*payload);
}

// None means that the target has no entry yet, which the callers treat as a normal case.
std::optional<std::string> saisie_payload(const sqlite::Connection& db, std::string_view id) {
  return db.query_optional_text("SELECT payload FROM mission_saisies WHERE id=?1", id);
}

// The claim this device writes under, from the holder of the author's
// entries of the mission.
std::uint32_t claim(const std::optional<Holder>& held, const std::optional<std::string>& this_device,
                    bool takeover) {
  // Nobody holds the work yet, so the first claim is 0.
  if (!held) return 0;
  // The holding device writes again under the same claim; the number does not grow with each save.
  if (this_device && *this_device == held->device) return held->claim;
  // A takeover must exceed the held claim, because `holder` picks the highest. If another device
  // holds claim 2, this one writes 3 and becomes the holder. A workstation without a device
  // identifier cannot take over and falls through to the refusal.
  if (takeover && this_device) return held->claim + 1;
  throw refused("mission_other_device");
}

}  // namespace

// Like the other record() functions below, this builds its table once, on the first call, and
// returns the same object afterwards. The strings are the JSON keys, so renaming one changes the
// answer the interface reads, while renaming a member does not.
const common::Record<ListedMission>& ListedMission::record() {
  static const common::Record<ListedMission> record{"ListedMission", {
      common::required("active", &ListedMission::active),
      common::required("heldElsewhere", &ListedMission::held_elsewhere),
      common::required("id", &ListedMission::id),
      common::required("mission", &ListedMission::mission),
      common::optional("syncError", &ListedMission::sync_error),
      common::required("unsent", &ListedMission::unsent),
  }};
  return record;
}

const common::Record<ListedSaisie>& ListedSaisie::record() {
  static const common::Record<ListedSaisie> record{"ListedSaisie", {
      common::required("digest", &ListedSaisie::digest),
      common::required("id", &ListedSaisie::id),
      common::required("late", &ListedSaisie::late),
      common::required("saisie", &ListedSaisie::saisie),
      common::optional("syncError", &ListedSaisie::sync_error),
      common::required("unsent", &ListedSaisie::unsent),
  }};
  return record;
}

const common::Record<MissionListing>& MissionListing::record() {
  static const common::Record<MissionListing> record{"MissionListing", {
      common::required("bound", &MissionListing::bound),
      common::required("manager", &MissionListing::manager),
      common::required("me", &MissionListing::me),
      common::required("missions", &MissionListing::missions),
      common::required("saisies", &MissionListing::saisies),
  }};
  return record;
}

const common::Record<SavedMission>& SavedMission::record() {
  static const common::Record<SavedMission> record{"SavedMission", {
      common::required("id", &SavedMission::id),
      common::required("mission", &SavedMission::mission),
  }};
  return record;
}

const common::Record<SavedSaisie>& SavedSaisie::record() {
  static const common::Record<SavedSaisie> record{"SavedSaisie", {
      common::required("digest", &SavedSaisie::digest),
      common::required("id", &SavedSaisie::id),
      common::required("saisie", &SavedSaisie::saisie),
  }};
  return record;
}

// On conflict the project_id column is not rewritten: a mission stays in the project under which
// it was first inserted. Both local saves and received versions go through here, and each clears
// the refusal.
void store_mission(sqlite::Connection& db, std::string_view id, std::string_view project_id,
                   const mission::Mission& record, std::string_view updated_at) {
  db.execute(
      "INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES(?1,?2,?3,NULL,?4) "
      "ON CONFLICT(id) DO UPDATE SET payload=excluded.payload,sync_error=NULL,updated_at=excluded.updated_at",
      id, project_id, encode(record), updated_at);
}

SavedMission save_mission(sqlite::Connection& db, const Author& author, std::string_view project_id,
                          const std::optional<std::string>& id, mission::Mission proposed) {
  const std::string now = database::rfc3339_utc_now();
  sqlite::Transaction transaction(db);
  // Read inside the transaction, since the lookup, the next number and the overlap check all rest
  // on this one list.
  const std::vector<StoredMission> stored = missions(db, project_id);
  // Points into `stored` when editing and stays null for a new mission; `stored` must therefore
  // not be changed while it is in use.
  const mission::Mission* previous = nullptr;
  if (id) {
    const auto found = std::ranges::find(stored, *id, &StoredMission::id);
    if (found == stored.end()) throw invalid(mission_not_found);
    previous = &found->mission;
    // The number and creation fields sent by the caller are overwritten, so an edit cannot alter
    // them.
    proposed.number = previous->number;
    proposed.created_by = previous->created_by;
    proposed.created_by_name = previous->created_by_name;
    proposed.created_at = previous->created_at;
  } else {
    // The next number is one above the highest in the project, not the count: with missions 1, 2
    // and 5 the new one gets 6, and the first mission of a project gets 1. Refused and cancelled
    // missions count too.
    std::uint32_t highest = 0;
    for (const StoredMission& other : stored) highest = std::max(highest, other.mission.number);
    proposed.number = highest + 1;
    proposed.created_by = author.me;
    proposed.created_by_name = author.name;
    proposed.created_at = now;
  }
  proposed.updated_at = now;
  // Runs once the fields above are filled in, so the rules judge the mission exactly as it would
  // be stored.
  if (const auto code = proposed.change_allowed(previous, author.me, author.manager)) throw refused(*code);
  const std::string mission_id = id.value_or(common::Uuid::v4().to_string());
  // Cancelling gives targets up, so an overlap must not prevent it.
  if (proposed.state != "annulee") {
    if (const StoredMission* other = overlapping(stored, mission_id, proposed))
      throw AppError::forbidden("Une de ces fiches est déjà confiée à " + other->mission.assignee_name + ".");
  }
  store_mission(db, mission_id, project_id, proposed, now);
  journal_and_audit(db, author, project_id, mission_id, proposed, "mission.save");
  transaction.commit();
  return SavedMission{mission_id, std::move(proposed)};
}

SavedMission transmit_mission(sqlite::Connection& db, const Author& author, std::string_view project_id,
                              const std::string& id, std::string_view motif) {
  // Stored mission, entries and digests are read in the same transaction as the write, so the
  // digests describe the entries present when the mission is transmitted.
  sqlite::Transaction transaction(db);
  const mission::Mission stored = project_mission(db, id, project_id);
  const common::Uuid mission_uuid = identifier(id);

  mission::Transmission transmission;
  transmission.at = database::rfc3339_utc_now();
  transmission.motif = common::trim_unicode_whitespace(motif);
  for (const mission::Target& target : stored.targets) {
    // A cancelled mission collects no digest here; whether it may be transmitted at all is left to
    // change_allowed below.
    if (stored.state == "annulee" || !target.open()) continue;
    // The entry's id is derived from the mission and the target, so the row is found without
    // searching. save_saisie derives it the same way, and the two must agree.
    const common::Uuid entity = mission::saisie_entity(mission_uuid, target);
    const std::optional<std::string> entry = saisie_payload(db, entity.to_string());
    // An open target that was never filled in is left out of the transmission and does not stop
    // it. With three open targets and two entries, two digests are sent.
    if (!entry) continue;
    transmission.saisies.push_back({entity, stored_digest(*entry, decode<mission::MissionSaisie>(*entry))});
  }
  // Works on a copy because change_allowed needs the stored version to compare with.
  mission::Mission transmitted = stored;
  transmitted.state = "transmise";
  transmitted.updated_at = transmission.at;
  transmitted.transmission = std::move(transmission);
  if (const auto code = transmitted.change_allowed(&stored, author.me, author.manager)) throw refused(*code);
  // A plain UPDATE is enough, as project_mission has just read this row in the same transaction.
  db.execute("UPDATE missions SET payload=?1,sync_error=NULL,updated_at=?2 WHERE id=?3", encode(transmitted),
             transmitted.updated_at, id);
  journal_and_audit(db, author, project_id, id, transmitted, "mission.transmit");
  transaction.commit();
  return SavedMission{id, std::move(transmitted)};
}

void discard_refused(sqlite::Connection& db, std::string_view project_id, std::string_view id) {
  // A base means that the central service holds the mission, and deleting the local row alone
  // would not remove it there.
  if (db.query_int("SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind='mission' AND entity_id=?1)", id) != 0)
    throw invalid("Cette mission existe sur le serveur : annulez-la plutôt.");
  // The sync_error condition limits the deletion to a refused mission. For one without a refusal,
  // or of another project, the statement deletes nothing and raises no error.
  db.execute("DELETE FROM missions WHERE id=?1 AND project_id=?2 AND sync_error IS NOT NULL", id, project_id);
}

void acknowledge_refusal(sqlite::Connection& db, std::string_view project_id, std::string_view id) {
  // Just the mark goes; the mission's content, time and outbox rows are untouched.
  db.execute("UPDATE missions SET sync_error=NULL WHERE id=?1 AND project_id=?2", id, project_id);
}

MissionListing list_missions(const sqlite::Connection& db, std::string_view project_id, const std::string& me,
                       bool manager) {
  const std::optional<std::string> this_device = device(db);
  MissionListing listing;
  listing.manager = manager;
  listing.me = me;
  // The listed missions by id; the holder of the agent's own entries is
  // gathered from the project's entries, each read once.
  // The entities of the two kinds that still wait in the outbox, read
  // once (as `pending` asks each of them) from the project's unsent rows:
  // a mission's operations and its entries' carry the project's id.
  std::set<std::pair<std::string, std::string>, std::less<>> waiting;
  // Blocked rows count as unsent like pending ones, the same two states `pending` looks for.
  sqlite::Statement unsent = db.prepare(
      "SELECT kind,entity_id FROM sync_outbox WHERE project_id=?1 AND status IN('pending','blocked') AND "
      "kind IN('mission','mission_saisie')");
  unsent.bind(1, project_id);
  while (unsent.step()) waiting.emplace(unsent.column_text(0), unsent.column_text(1));
  // The kind is part of the key, so a waiting entry does not mark a mission as unsent.
  const auto pending_of = [&](std::string_view kind, const std::string& id) {
    return waiting.contains(std::pair<std::string, std::string>(kind, id));
  };
  std::map<std::string, std::size_t, std::less<>> listed;
  std::map<std::string, std::optional<Holder>, std::less<>> own_holders;
  for (StoredMission& stored : missions(db, project_id)) {
    // An agent sees the missions assigned to him; a manager sees them all.
    if (!manager && stored.mission.assignee != me) continue;
    // The size before push_back is the index this mission is about to take, and the last loop uses
    // it to get back to the listed item.
    listed.emplace(stored.id, listing.missions.size());
    // Present with no holder until one of the user's entries supplies a device. Missions assigned
    // to someone else get no slot, so held_elsewhere stays false for them.
    if (stored.mission.assignee == me) own_holders.emplace(stored.id, std::nullopt);
    ListedMission shown;
    shown.active = stored.mission.active();
    shown.unsent = pending_of("mission", stored.id);
    shown.sync_error = refusal_text(stored.sync_error);
    // The id and mission are moved out last, after the maps, the outbox lookup and the assignee
    // test have read them.
    shown.id = std::move(stored.id);
    shown.mission = std::move(stored.mission);
    listing.missions.push_back(std::move(shown));
  }
  sqlite::Statement rows =
      db.prepare("SELECT id,mission_id,payload,late,sync_error FROM mission_saisies WHERE project_id=?1");
  rows.bind(1, project_id);
  while (rows.step()) {
    const std::string_view mission_id = rows.column_view(1);
    // Entries of missions the user does not see are skipped before decoding, so an unreadable
    // payload among them does not fail his listing.
    if (!listed.contains(mission_id)) continue;
    ListedSaisie shown;
    shown.saisie = decode<mission::MissionSaisie>(rows.column_view(2));
    // Entries written by a previous assignee do not count towards the device that holds this
    // user's work.
    if (const auto own = own_holders.find(mission_id); own != own_holders.end() && shown.saisie.author == me)
      hold(own->second, shown.saisie);
    shown.id = rows.column_text(0);
    // Uses the stored text of the current row, so it must run before the next step moves the
    // statement on.
    shown.digest = stored_digest(rows.column_view(2), shown.saisie);
    shown.late = rows.column_int(3) != 0;
    shown.sync_error = refusal_text(rows.column_optional_text(4));
    shown.unsent = pending_of("mission_saisie", shown.id);
    listing.saisies.push_back(std::move(shown));
  }
  // The holder is known once all entries are read. No holder gives false. A holder gives true when
  // its device differs from this one, or when this workstation has no identifier.
  for (const auto& [id, held] : own_holders)
    listing.missions[listed.at(id)].held_elsewhere = held && (!this_device || *this_device != held->device);
  listing.bound = journal::bound(db);
  return listing;
}

SavedSaisie save_saisie(sqlite::Connection& db, const SaisieWrite& write, mission::MissionSaisie saisie,
                        const PhotoErasure& erase_photo) {
  sqlite::Transaction transaction(db);
  const mission::Mission held_by = project_mission(db, write.mission_id, write.project_id);
  const std::string now = database::rfc3339_utc_now();
  const std::optional<std::string> this_device = device(db);
  // The claim is settled from all the author's entries of the mission, not just the one being
  // saved, so work held on another device stops the save before anything is erased.
  saisie.claim = claim(holder(own_saisies(db, write.mission_id, write.author)), this_device, write.takeover);

  // From here the identifying fields are set from `write`, replacing whatever the caller's entry
  // held. They must be in place before the id is derived from the mission and the target.
  saisie.mission_id = identifier(write.mission_id);
  saisie.cahier_id = identifier(write.cahier_id);
  saisie.installation = write.installation;
  saisie.author = write.author;
  saisie.author_name = write.author_name;
  saisie.updated_at = now;
  saisie.device = this_device;
  const common::Uuid entity = mission::saisie_entity(saisie.mission_id, saisie.target());
  const std::string id = entity.to_string();
  // Saving the same target again gives the same id, so this finds the earlier version, or none on
  // the first save.
  const std::optional<std::string> stored_text = saisie_payload(db, id);
  const std::optional<mission::MissionSaisie> stored =
      stored_text ? std::optional(decode<mission::MissionSaisie>(*stored_text)) : std::nullopt;

  // A null first argument tells the rules that the entry is new.
  const mission::SaisieVerdict verdict =
      saisie.change_allowed(stored ? &*stored : nullptr, held_by, entity, write.author);
  // This code is handled apart to give a message that names the photo limit; the other refusals
  // take their sentence from the common table.
  if (verdict.refusal == "saisie_invalid")
    throw invalid("Saisie invalide ou trop volumineuse (3 photos au plus par réserve).");
  if (verdict.refusal) throw refused(*verdict.refusal);
  // Tested after the refusals, so a refusal code wins when both are set.
  if (verdict.closed) throw AppError::forbidden("Cette fiche vous a été retirée : elle ne se remplit plus.");

  // Compares photos across the whole entry: one moved from a reserve to another is still in `kept`
  // and is not erased.
  if (stored) {
    const auto kept = photo_ids(saisie.reserves);
    for (const auto& reserve : stored->reserves)
      for (const auto& photo : reserve.photos) {
        if (kept.contains(photo.id)) continue;
        erase_photo(db, photo.id);
        journal::drop_unsent(db, "cahier_vt_photo", photo.id);
      }
  }
  // The ids in their one written form, as the payload holds them.
  db.execute(
      "INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,late,sync_error,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,0,NULL,?6) ON CONFLICT(id) DO UPDATE SET payload=excluded.payload,sync_error=NULL,"
      "updated_at=excluded.updated_at",
      id, write.project_id, saisie.mission_id.to_string(), saisie.cahier_id.to_string(), encode(saisie), now);
  // Queued after the row is written and before the commit, so the entry is not stored without its
  // operation.
  journal::mission_saisie(db, write.project_id, id, saisie);
  transaction.commit();
  // The digest must be taken before the entry is moved into the answer.
  std::string digest = saisie.digest();
  return SavedSaisie{std::move(digest), id, std::move(saisie)};
}

// Rows are selected by project alone, whatever their state, refusal or readability. Entries go
// before the missions they belong to, and no other table is touched here.
void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM mission_saisies WHERE project_id=?1", project_id);
  db.execute("DELETE FROM missions WHERE project_id=?1", project_id);
}

}  // namespace missions
