// The mission side of the synchronisation: received versions written over
// the local rows, the definitive erasure of a purged mission, and the
// notices of what a pull changed. None of these is a command: each runs
// under the store its caller holds, the writing ones inside its transaction,
// whose rollback undoes their earlier deletions on a failure.
#include "journal/business_sync.hpp"
#include "journal/erase.hpp"
#include "missions/missions.hpp"
#include "database/audit.hpp"
#include "doors/project_access.hpp"
#include "doors/actor.hpp"


namespace missions {
namespace {

using domain::AppError;

// True needs both the earlier answer carried in the viewer and the admin role on the user. A
// viewer flagged as administrator whose role differs is judged on the project like anyone else.
bool administrator(const Viewer& viewer) {
  return viewer.administrator && viewer.user.role == domain::Role::admin;
}

}  // namespace

// An empty optional writes NULL, which is how an accepted mission loses its refusal. Payload and
// updated_at stay as they were, and an id with no row changes nothing.
void record_refusal(sqlite::Connection& db, std::string_view mission_id, const std::optional<std::string>& refusal) {
  db.execute_cached("UPDATE missions SET sync_error=?1 WHERE id=?2", refusal, mission_id);
}

// Leaves `late` and the payload alone, so the refused entry keeps its local text beside the code.
void record_saisie_refusal(sqlite::Connection& db, std::string_view entry_id, std::string_view refusal) {
  db.execute_cached("UPDATE mission_saisies SET sync_error=?1 WHERE id=?2", refusal, entry_id);
}

// The flag is stored as an integer, 1 for late and 0 otherwise, and list_missions reads it back as
// "not zero".
void record_saisie_accepted(sqlite::Connection& db, std::string_view entry_id, bool late) {
  db.execute_cached("UPDATE mission_saisies SET late=?1,sync_error=NULL WHERE id=?2", static_cast<std::int64_t>(late),
                    entry_id);
}

// The row's id, project and time come from the envelope `state`, and just the payload from
// `received`. The check comes first so that an invalid version leaves the local row as it was.
void materialize(sqlite::Connection& db, const sync_protocol::State& state, const mission::Mission& received) {
  if (!received.valid()) throw invalid("Mission reçue invalide.");
  store_mission(db, state.entity_id.to_string(), state.project_id.to_string(), received, state.accepted_at);
}

void materialize_saisie(sqlite::Connection& db, const sync_protocol::State& state,
                        const mission::MissionSaisie& received, const PhotoErasure& erase_photo) {
  // Checked before any photo is erased or any row written.
  if (!received.valid()) throw invalid("Saisie de mission reçue invalide.");
  const std::string id = state.entity_id.to_string();
  const std::string cahier_id = received.cahier_id.to_string();
  // The local payload must be read before the upsert below replaces it, since it is the one place
  // here that names the photos of the old entry. With no local row there is nothing to compare. A
  // local payload that does not decode throws and stops the write.
  if (const auto local = db.query_optional_text("SELECT payload FROM mission_saisies WHERE id=?1", id)) {
    // Example: the local entry names photos A, B and C, the received one names A, and the
    // notebook's payload contains B. A is kept by the set, B by the query, and C alone is erased.
    const auto kept = photo_ids(received.reserves);
    for (const auto& reserve : decode<mission::MissionSaisie>(*local).reserves)
      for (const auto& photo : reserve.photos) {
        if (kept.contains(photo.id)) continue;
        // The id is searched as plain text in the notebook's payload. A notebook with no row gives
        // 0, so it holds back no photo.
        if (db.query_int("SELECT EXISTS(SELECT 1 FROM cahiers_vt WHERE id=?1 AND instr(payload,?2)>0)", cahier_id,
                         photo.id) == 0)
          erase_photo(db, photo.id);
      }
  }
  // On conflict the project, mission and notebook columns keep their stored values; payload,
  // `late`, refusal and time are replaced.
  db.execute(
      "INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,late,sync_error,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,NULL,?7) ON CONFLICT(id) DO UPDATE SET payload=excluded.payload,"
      "late=excluded.late,sync_error=NULL,updated_at=excluded.updated_at",
      id, state.project_id.to_string(), received.mission_id.to_string(), cahier_id, encode(received),
      received.late ? 1 : 0, state.accepted_at);
}

// The checks run from existence, to the user's rights, to the mission's state, to the outbox, and
// the first that fails decides the message.
std::string purgeable(const sqlite::Connection& db, const Viewer& viewer, std::string_view mission_id) {
  sqlite::Statement row = db.prepare("SELECT project_id,payload FROM missions WHERE id=?1");
  row.bind(1, mission_id);
  if (!row.step()) throw invalid("Mission introuvable.");
  std::string project_id = row.column_text(0);
  // Throws unless the user manages the project, and does so before the payload is decoded.
  project_access::require_manager(db, project_id, administrator(viewer), viewer.now);
  if (decode<mission::Mission>(row.column_view(1)).state != "annulee")
    throw invalid("Seule une mission annulée peut être supprimée : annulez-la d’abord.");
  // A row in sync_bases is what tells a mission known to the central service from one that exists
  // here alone.
  const bool known =
      db.query_int("SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind='mission' AND entity_id=?1)", mission_id) != 0;
  // A known mission can still have its cancellation waiting in the outbox, so both conditions are
  // needed before the deletion may go on.
  if (!known || pending(db, "mission", mission_id))
    throw invalid("L’annulation n’est pas encore synchronisée. Réessayez après la synchronisation.");
  return project_id;
}

void erase_purged(sqlite::Connection& db, std::string_view mission_id, const PhotoErasure& purge_photo) {
  struct Entry {
    std::string cahier_id;
    mission::MissionSaisie saisie;
  };
  // Entries are collected before any photo is purged, so the callback does not run while this
  // query is still being stepped.
  std::vector<Entry> readable;
  sqlite::Statement rows = db.prepare("SELECT cahier_id,payload FROM mission_saisies WHERE mission_id=?1");
  rows.bind(1, mission_id);
  while (rows.step()) {
    try {
      readable.push_back({rows.column_text(0), decode<mission::MissionSaisie>(rows.column_view(1))});
    } catch (const AppError&) {
      // An entry that does not read names no photo; its row goes below.
    }
  }
  for (const Entry& entry : readable) {
    // A missing notebook gives an empty text, and then the photos of the entry are all purged.
    const std::string notebook =
        db.query_optional_text("SELECT payload FROM cahiers_vt WHERE id=?1", entry.cahier_id).value_or("");
    for (const auto& reserve : entry.saisie.reserves)
      for (const auto& photo : reserve.photos) {
        if (!notebook.empty() && notebook.find(photo.id) != std::string::npos) continue;
        // The photo's unsent operations are dropped before the purge, following the order the
        // declaration gives.
        journal::drop_unsent(db, "cahier_vt_photo", photo.id);
        purge_photo(db, photo.id);
      }
  }
  // The ids are read again from the table because `readable` leaves out entries that failed to
  // decode, and those also have operations and bases to remove. This must happen before the rows
  // are deleted.
  std::vector<std::string> entry_ids;
  sqlite::Statement ids = db.prepare("SELECT id FROM mission_saisies WHERE mission_id=?1");
  ids.bind(1, mission_id);
  while (ids.step()) entry_ids.push_back(ids.column_text(0));
  journal::drop_unsent(db, "mission", mission_id);
  for (const std::string& id : entry_ids) {
    journal::drop_unsent(db, "mission_saisie", id);
    journal::erase_base(db, "mission_saisie", id);
  }
  journal::erase_base(db, "mission", mission_id);
  db.execute("DELETE FROM mission_saisies WHERE mission_id=?1", mission_id);
  db.execute("DELETE FROM missions WHERE id=?1", mission_id);
  // No user id is recorded with this event, unlike the events of the mission commands.
  database::audit(db, std::nullopt, "mission.purged", "mission", std::string(mission_id));
}

// Takes the state to compare with later: the caller keeps it from before a pull and hands it to
// `notices` afterwards.
Snapshot snapshot(const sqlite::Connection& db) {
  Snapshot missions_by_id;
  for (LocatedMission& stored : all_missions(db)) missions_by_id.emplace(std::move(stored.id), std::move(stored.mission));
  return missions_by_id;
}

// Walks the missions stored now, so one that was in `before` and has since been erased yields no
// notice.
std::vector<mission::Notice> notices(const sqlite::Connection& db, const Snapshot& before, const Viewer& viewer) {
  const std::string me = doors::actor(db, viewer.user);
  std::vector<mission::Notice> found;
  for (const LocatedMission& stored : all_missions(db)) {
    // Starts at false for each mission, so a standing that throws leaves the user an agent for
    // that project and the loop goes on with the next.
    bool manager = false;
    try {
      manager = project_access::authority(db, stored.project_id, administrator(viewer), viewer.now) !=
                project_access::agent;
    } catch (const AppError&) {
      // A project refused to the user: he counts there as an agent.
    } catch (const sqlite::Error&) {
      // Likewise when its standing cannot be read.
    }
    // A mission absent from `before` is passed as null, which marks it as new; otherwise its
    // earlier version is compared with the stored one.
    const auto previous = before.find(stored.id);
    for (mission::Notice& notice :
         mission::notices(previous == before.end() ? nullptr : &previous->second, stored.mission, me, manager))
      found.push_back(std::move(notice));
  }
  return found;
}

}  // namespace missions
