// mission_saisie_save: the agent's entry for one target of his mission,
// saved after each change. The device claim keeps two devices of one agent
// from writing over each other; the entry, the deletion of the photos it
// dropped and its outbox operation land in one transaction.
#include "journal/business_sync.hpp"
#include "doors/actor.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "doors/gate.hpp"
#include "missions/missions.hpp"
#include "projects/projects.hpp"
#include "database/stamps.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include "common/uuid.hpp"

#include <nlohmann/json.hpp>


namespace commands::missions {

/// The options of mission_saisie_save, gathered from its arguments.
struct SaisieOptions {
  nlohmann::json reserves;       // must read as a list of reserves
  std::optional<bool> takeover;  // take over the work held on another device
  static const common::Record<SaisieOptions>& record();
};

namespace {

using domain::AppError;

// The claim this device writes under, from the holder of the author's
// entries of the mission.
std::uint32_t claim(const std::optional<Holder>& held, const std::optional<std::string>& this_device,
                    bool takeover) {
  if (!held) return 0;
  if (this_device && *this_device == held->device) return held->claim;
  if (takeover && this_device) return held->claim + 1;
  throw refused("mission_other_device");
}

nlohmann::json mission_saisie_save(shell::AppState& state, std::string project_id, std::string mission_id,
                                std::string cahier_id, std::optional<std::string> installation,
                                nlohmann::json fiche, SaisieOptions options) {
  return locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    projects::writer(user);
    sqlite::Connection& db = store.connection;
    projects::active_project(db, project_id, store.clock().unix_seconds());
    const std::string actor = doors::actor(db, user);

    mission::MissionSaisie saisie;
    saisie.fiche = fiche_argument(fiche);
    saisie.reserves = reserves_argument(options.reserves);
    sqlite::Transaction transaction(db);
    const std::optional<std::string> stored_mission = db.query_optional_text(
        "SELECT payload FROM missions WHERE id=?1 AND project_id=?2", mission_id, project_id);
    if (!stored_mission) throw invalid("Mission introuvable.");
    const mission::Mission held_by = decode<mission::Mission>(*stored_mission);
    const std::string now = database::rfc3339_utc_now();
    const std::optional<std::string> this_device = device(db);
    saisie.claim = claim(holder(own_saisies(db, mission_id, actor)), this_device, options.takeover.value_or(false));

    saisie.mission_id = identifier(mission_id);
    saisie.cahier_id = identifier(cahier_id);
    saisie.installation = std::move(installation);
    saisie.author = actor;
    saisie.author_name = cahier_vt::display_name(user);
    saisie.updated_at = now;
    saisie.device = this_device;
    const common::Uuid entity = mission::saisie_entity(saisie.mission_id, saisie.target());
    const std::string id = entity.to_string();
    const std::optional<std::string> stored_text =
        db.query_optional_text("SELECT payload FROM mission_saisies WHERE id=?1", id);
    const std::optional<mission::MissionSaisie> stored =
        stored_text ? std::optional(decode<mission::MissionSaisie>(*stored_text)) : std::nullopt;

    const mission::SaisieVerdict verdict =
        saisie.change_allowed(stored ? &*stored : nullptr, held_by, entity, actor);
    if (verdict.refusal == "saisie_invalid")
      throw invalid("Saisie invalide ou trop volumineuse (3 photos au plus par réserve).");
    if (verdict.refusal) throw refused(*verdict.refusal);
    if (verdict.closed) throw AppError::forbidden("Cette fiche vous a été retirée : elle ne se remplit plus.");

    if (stored) {
      const auto kept = photo_ids(saisie.reserves);
      for (const auto& reserve : stored->reserves)
        for (const auto& photo : reserve.photos) {
          if (kept.contains(photo.id)) continue;
          db.execute("DELETE FROM cahier_vt_photos WHERE id=?1", photo.id);
          business_sync::drop_unsent(db, "cahier_vt_photo", photo.id);
        }
    }
    // The ids in their one written form, as the payload holds them.
    db.execute(
        "INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,late,sync_error,updated_at) "
        "VALUES(?1,?2,?3,?4,?5,0,NULL,?6) ON CONFLICT(id) DO UPDATE SET payload=excluded.payload,sync_error=NULL,"
        "updated_at=excluded.updated_at",
        id, project_id, saisie.mission_id.to_string(), saisie.cahier_id.to_string(), encode(saisie), now);
    business_sync::mission_saisie(db, project_id, id, saisie);
    transaction.commit();
    std::string digest = saisie.digest();
    return common::to_value(SavedSaisie{std::move(digest), id, std::move(saisie)});
  });
}

}  // namespace

const common::Record<SaisieOptions>& SaisieOptions::record() {
  static const common::Record<SaisieOptions> record{"SaisieOptions", {
      common::required("reserves", &SaisieOptions::reserves),
      common::optional("takeover", &SaisieOptions::takeover),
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

}  // namespace commands::missions

namespace commands {

void register_mission_saisies(shell::Registry& registry) {
  registry.serve("mission_saisie_save", &missions::mission_saisie_save);
}

}  // namespace commands
