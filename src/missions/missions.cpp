// The mission store operations, the refusal table and the notebook checks.
#include "missions/missions.hpp"

#include "common/hash.hpp"
#include "common/record.hpp"
#include "sync_protocol/mission/notebook.hpp"

#include <array>
#include <map>
#include <utility>

namespace missions {
namespace {

using domain::AppError;

// The codes of the mission rules, of the notebook guard and of the central
// service's receipts, with their sentences.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> refusal_texts{{
    {"not_assignee", "Seul l’agent à qui la fiche est confiée peut la remplir et la transmettre."},
    {"mission_not_assignee", "Seul l’agent à qui la fiche est confiée peut la remplir et la transmettre."},
    {"mission_purged", "Cette mission a été supprimée par le responsable."},
    {"mission_cancelled", "Cette mission est annulée."},
    {"mission_validated", "Cette fiche est validée : elle ne se modifie plus."},
    {"mission_validation_immutable", "Cette fiche est validée : elle ne se modifie plus."},
    {"target_in_mission", "Cette fiche est confiée à un agent : retirez-la-lui pour la remplir vous-même."},
    {"cahier_in_mission",
     "Une mission est en cours sur ce cahier : validez-la ou annulez-la avant de le clôturer ou de le supprimer."},
    {"revision_conflict",
     "La mission a été modifiée ailleurs entre-temps : votre dernière action n’a pas été prise en compte. La "
     "mission est à jour, refaites l’action si elle est encore utile."},
    {"mission_transmitted",
     "La mission est transmise : la fiche ne se modifie plus, sauf si le responsable la renvoie."},
    {"project_not_editable", "Le chantier n’est plus modifiable."},
    {"mission_other_device", "Cette mission est ouverte sur un autre de vos appareils."},
    {"mission_missing_target", "Une de ces fiches n’existe plus dans le cahier, ou le cahier est clôturé."},
    {"mission_saisie_missing", "Le serveur n’a pas encore reçu toutes les saisies de la mission."},
    {"target_already_assigned", "Une de ces fiches est déjà confiée à un autre agent."},
    {"mission_not_transmitted", "La fiche ne peut être validée ou renvoyée qu’une fois la mission transmise."},
    {"mission_reason_required", "Indiquez le motif du renvoi."},
    {"mission_manager_required", "Action réservée au responsable VT du chantier."},
    {"mission_assignee_not_member", "Cet agent ne fait pas partie de l’équipe du chantier."},
}};
// Answered for a code absent from the table, so a new code needs its own row to get a precise
// sentence.
constexpr std::string_view unknown_refusal = "Modification refusée.";

}  // namespace

std::string stored_digest(std::string_view payload, const mission::MissionSaisie& entry) {
  // A late entry is digested from the record itself; any other by the SHA-256 of its stored text
  // exactly as it stands, so re-encoding that text would change the digest.
  return entry.late ? entry.digest() : common::sha256_hex(payload);
}

// The project's missions, latest update first. A payload that does not decode throws out of the
// loop, so the whole call fails rather than returning a list with a gap.
std::vector<StoredMission> missions(const sqlite::Connection& db, std::string_view project_id) {
  sqlite::Statement rows =
      db.prepare("SELECT id,payload,sync_error FROM missions WHERE project_id=?1 ORDER BY updated_at DESC");
  rows.bind(1, project_id);
  std::vector<StoredMission> found;
  while (rows.step())
    found.push_back({rows.column_text(0), decode<mission::Mission>(rows.column_view(1)),
                     rows.column_optional_text(2)});
  return found;
}

// Spans every project, which is why each result carries its project id. The query sets no order,
// so callers cannot rely on one.
std::vector<LocatedMission> all_missions(const sqlite::Connection& db) {
  sqlite::Statement rows = db.prepare("SELECT id,project_id,payload FROM missions");
  std::vector<LocatedMission> found;
  while (rows.step())
    found.push_back({rows.column_text(0), rows.column_text(1), decode<mission::Mission>(rows.column_view(2))});
  return found;
}

// Whether the outbox still holds a change of this kind for the entity. A blocked change counts as
// much as a waiting one. The bound values run entity first, then kind, the reverse of the
// parameters.
bool pending(const sqlite::Connection& db, std::string_view kind, std::string_view entity_id) {
  return db.query_int(
             "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND "
             "status IN('pending','blocked'))",
             entity_id, kind) != 0;
}

std::optional<std::string> device(const sqlite::Connection& db) {
  return db.query_optional_text("SELECT device_id FROM cloud_profile_binding WHERE id=1");
}

// Keeps the highest claim seen so far. An entry without a device never changes the holder, and on
// equal claims the later entry wins: claims 2, 3, 3 leave the device of the third.
void hold(std::optional<Holder>& held, const mission::MissionSaisie& entry) {
  if (entry.device && (!held || entry.claim >= held->claim)) held = Holder{*entry.device, entry.claim};
}

// Folds the entries through hold, so the span's order decides between equal claims. None when no
// entry names a device.
std::optional<Holder> holder(std::span<const mission::MissionSaisie> entries) {
  std::optional<Holder> found;
  for (const mission::MissionSaisie& entry : entries) hold(found, entry);
  return found;
}

// The view returned points into string literals, so it stays valid for the whole run and callers
// need not copy it.
std::string_view refusal(std::string_view code) {
  for (const auto& [known, text] : refusal_texts)
    if (known == code) return text;
  return unknown_refusal;
}

// The error carries the sentence only; the code is not kept in it.
AppError refused(std::string_view code) { return AppError::forbidden(std::string(refusal(code))); }

// One element per open target, not per mission: a mission with three targets, two of them open,
// adds two elements with the same assignee name.
std::vector<LockedTarget> locked_targets(const sqlite::Connection& db, std::string_view project_id) {
  std::vector<LockedTarget> locked;
  for (const StoredMission& stored : missions(db, project_id)) {
    // A mission whose row carries a sync error, or that is cancelled, locks nothing, even if its
    // targets are still open.
    if (stored.sync_error || stored.mission.state == "annulee") continue;
    for (const mission::Target& target : stored.mission.targets)
      if (target.open()) locked.push_back({target, stored.mission.assignee_name});
  }
  return locked;
}

// Works in two passes: the notebook's entries first, then the missions they name, keyed by id,
// before the shared rule judges both together.
sync_protocol::cahier_vt::Attested attested(const sqlite::Connection& db, std::string_view notebook_id) {
  std::vector<mission::MissionSaisie> entries;
  sqlite::Statement rows = db.prepare("SELECT payload,late FROM mission_saisies WHERE cahier_id=?1");
  rows.bind(1, notebook_id);
  while (rows.step()) {
    entries.push_back(decode<mission::MissionSaisie>(rows.column_view(0)));
    // The column decides, replacing whatever value decoding left in the record.
    entries.back().late = rows.column_int(1) != 0;
  }
  // Without entries there is nothing to vouch for, so the mission query is spared.
  if (entries.empty()) return {};
  // Only the missions the entries name can vouch for them, and only those of
  // the notebook's own project.
  std::map<common::Uuid, mission::Mission> named;
  // The parameter ?1 appears twice, so the single bind below serves both subqueries.
  sqlite::Statement held = db.prepare(
      "SELECT id,payload FROM missions WHERE id IN(SELECT mission_id FROM mission_saisies WHERE cahier_id=?1) "
      "AND project_id IN(SELECT project_id FROM cahiers_vt WHERE id=?1)");
  held.bind(1, notebook_id);
  while (held.step()) {
    const std::optional<common::Uuid> id = common::Uuid::parse(held.column_view(0));
    if (!id) continue;  // no entry can name it
    // Should two id texts parse to the same identifier, emplace keeps the first mission read.
    named.emplace(*id, decode<mission::Mission>(held.column_view(1)));
  }
  return mission::attested(entries, named);
}

// The author is known only from the payload, so every entry of the mission is decoded before the
// filter. An unreadable entry by someone else therefore fails this call too. The late column is
// not read here, unlike in attested.
std::vector<mission::MissionSaisie> own_saisies(const sqlite::Connection& db, std::string_view mission_id,
                                                std::string_view author) {
  sqlite::Statement rows = db.prepare("SELECT payload FROM mission_saisies WHERE mission_id=?1");
  rows.bind(1, mission_id);
  std::vector<mission::MissionSaisie> own;
  while (rows.step()) {
    mission::MissionSaisie entry = decode<mission::MissionSaisie>(rows.column_view(0));
    if (entry.author == author) own.push_back(std::move(entry));
  }
  return own;
}

// A photo shared by several reserves appears once. The transparent std::less<> lets callers look
// up a string_view without building a string.
std::set<std::string, std::less<>> photo_ids(std::span<const sync_protocol::cahier_vt::Reserve> reserves) {
  std::set<std::string, std::less<>> ids;
  for (const auto& reserve : reserves)
    for (const auto& photo : reserve.photos) ids.insert(photo.id);
  return ids;
}

// Searches the account's entries across all missions of the notebook, not just one. It stops at
// the first match, so rows after it are not decoded.
bool own_reserve(const sqlite::Connection& db, std::string_view notebook_id, std::string_view account,
                 std::string_view reserve_id) {
  sqlite::Statement rows = db.prepare("SELECT payload FROM mission_saisies WHERE cahier_id=?1");
  rows.bind(1, notebook_id);
  while (rows.step()) {
    const mission::MissionSaisie entry = decode<mission::MissionSaisie>(rows.column_view(0));
    // Another author's entry is passed over even when it holds the same reserve id, since only the
    // account's own entries count.
    if (entry.author != account) continue;
    for (const auto& reserve : entry.reserves)
      if (reserve.id == reserve_id) return true;
  }
  return false;
}

}  // namespace missions
