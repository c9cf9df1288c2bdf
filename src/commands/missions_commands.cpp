// The mission commands: mission_list, mission_save, mission_transmit,
// mission_discard and mission_acknowledge. Each holds the store from its
// entry guard to its answer; the writing ones work in one transaction, so a
// refusal at any step leaves missions, outbox and audit trail as they were.
#include "journal/business_sync.hpp"
#include "doors/actor.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "doors/gate.hpp"
#include "missions/missions.hpp"
#include "projects/projects.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include "common/text.hpp"
#include "common/uuid.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace commands::missions {
namespace {

using domain::AppError;

constexpr std::string_view unbound_message =
    "Les missions demandent un poste relié au serveur et une équipe de chantier.";
constexpr std::string_view not_found_message = "Mission introuvable.";

// Who acts on the project, after the checks every command makes first.
struct Acting {
  domain::User user;
  project_access::Standing standing = project_access::agent;
  std::string me;
  bool manager() const { return standing != project_access::agent; }
};

// The session check, then for a command that writes the reader refusal and
// the project guard, then the standing on the project and the acting account.
Acting acting(shell::Store& store, std::string_view project_id, bool administrator, bool writes) {
  Acting found;
  found.user = security::current(store);
  const sqlite::Connection& db = store.connection;
  const std::int64_t now = store.clock().unix_seconds();
  if (writes) {
    projects::writer(found.user);
    projects::active_project(db, project_id, now);
  }
  const bool admin = administrator && found.user.role == domain::Role::admin;
  found.standing = project_access::authority(db, project_id, admin, now);
  found.me = doors::actor(db, found.user);
  return found;
}

std::optional<std::string> refusal_text(const std::optional<std::string>& code) {
  if (!code) return std::nullopt;
  return std::string(refusal(*code));
}

bool overlap(const mission::Target& a, const mission::Target& b) {
  if (a.cahier_id != b.cahier_id || a.fiche != b.fiche) return false;
  return !a.installation || !b.installation || *a.installation == *b.installation;
}

// The first other mission of the project, not cancelled nor refused, whose
// open targets meet an open target of `proposed`.
const StoredMission* overlapping(const std::vector<StoredMission>& stored, std::string_view id,
                                 const mission::Mission& proposed) {
  for (const StoredMission& other : stored) {
    if (other.id == id || other.sync_error || other.mission.state == "annulee") continue;
    for (const mission::Target& mine : proposed.targets) {
      if (!mine.open()) continue;
      for (const mission::Target& theirs : other.mission.targets)
        if (theirs.open() && overlap(mine, theirs)) return &other;
    }
  }
  return nullptr;
}

void journal(sqlite::Connection& db, const domain::User& user, std::string_view project_id, const std::string& id,
             const mission::Mission& saved, std::string_view action) {
  business_sync::enqueue_after(db, project_id, id, sync_protocol::Payload{saved});
  database::audit(db, user.id, action, "mission", id);
}

SavedMission mission_save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
                          nlohmann::json argument) {
  const bool administrator = projects::signed_in_administrator(state);
  return locked(state, [&](shell::Store& store) {
    const Acting actor = acting(store, project_id, administrator, true);
    sqlite::Connection& db = store.connection;
    if (!business_sync::bound(db)) throw invalid(unbound_message);
    const std::string acting_name = cahier_vt::display_name(actor.user);
    mission::Mission proposed = mission_argument(argument);
    const std::string now = database::rfc3339_utc_now();
    sqlite::Transaction transaction(db);
    const std::vector<StoredMission> stored = missions(db, project_id);
    const mission::Mission* previous = nullptr;
    if (id) {
      const auto found = std::ranges::find(stored, *id, &StoredMission::id);
      if (found == stored.end()) throw invalid(not_found_message);
      previous = &found->mission;
      proposed.number = previous->number;
      proposed.created_by = previous->created_by;
      proposed.created_by_name = previous->created_by_name;
      proposed.created_at = previous->created_at;
    } else {
      std::uint32_t highest = 0;
      for (const StoredMission& other : stored) highest = std::max(highest, other.mission.number);
      proposed.number = highest + 1;
      proposed.created_by = actor.me;
      proposed.created_by_name = acting_name;
      proposed.created_at = now;
    }
    proposed.updated_at = now;
    if (const auto code = proposed.change_allowed(previous, actor.me, actor.manager())) throw refused(*code);
    const std::string mission_id = id.value_or(common::Uuid::v4().to_string());
    if (proposed.state != "annulee") {
      if (const StoredMission* other = overlapping(stored, mission_id, proposed))
        throw AppError::forbidden("Une de ces fiches est déjà confiée à " + other->mission.assignee_name + ".");
    }
    db.execute(
        "INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES(?1,?2,?3,NULL,?4) "
        "ON CONFLICT(id) DO UPDATE SET payload=excluded.payload,sync_error=NULL,updated_at=excluded.updated_at",
        mission_id, project_id, encode(proposed), now);
    journal(db, actor.user, project_id, mission_id, proposed, "mission.save");
    transaction.commit();
    return SavedMission{mission_id, std::move(proposed)};
  });
}

SavedMission mission_transmit(shell::AppState& state, std::string project_id, std::string id, std::string motif) {
  const bool administrator = projects::signed_in_administrator(state);
  return locked(state, [&](shell::Store& store) {
    const Acting actor = acting(store, project_id, administrator, true);
    sqlite::Connection& db = store.connection;
    sqlite::Transaction transaction(db);
    const std::optional<std::string> payload =
        db.query_optional_text("SELECT payload FROM missions WHERE id=?1 AND project_id=?2", id, project_id);
    if (!payload) throw invalid(not_found_message);
    const mission::Mission stored = decode<mission::Mission>(*payload);
    const common::Uuid mission_uuid = identifier(id);

    mission::Transmission transmission;
    transmission.at = database::rfc3339_utc_now();
    transmission.motif = common::trim_unicode_whitespace(motif);
    for (const mission::Target& target : stored.targets) {
      if (stored.state == "annulee" || !target.open()) continue;
      const common::Uuid entity = mission::saisie_entity(mission_uuid, target);
      const std::optional<std::string> entry =
          db.query_optional_text("SELECT payload FROM mission_saisies WHERE id=?1", entity.to_string());
      if (!entry) continue;
      transmission.saisies.push_back({entity, stored_digest(*entry, decode<mission::MissionSaisie>(*entry))});
    }
    mission::Mission transmitted = stored;
    transmitted.state = "transmise";
    transmitted.updated_at = transmission.at;
    transmitted.transmission = std::move(transmission);
    if (const auto code = transmitted.change_allowed(&stored, actor.me, actor.manager())) throw refused(*code);
    db.execute("UPDATE missions SET payload=?1,sync_error=NULL,updated_at=?2 WHERE id=?3", encode(transmitted),
               transmitted.updated_at, id);
    journal(db, actor.user, project_id, id, transmitted, "mission.transmit");
    transaction.commit();
    return SavedMission{id, std::move(transmitted)};
  });
}

// Neither command below touches the outbox or the audit trail.

void mission_discard(shell::AppState& state, std::string project_id, std::string id) {
  const bool administrator = projects::signed_in_administrator(state);
  locked(state, [&](shell::Store& store) {
    const Acting actor = acting(store, project_id, administrator, false);
    projects::writer(actor.user);
    if (!actor.manager())
      throw AppError::forbidden(std::string(project_access::manager_message));
    sqlite::Connection& db = store.connection;
    if (db.query_int("SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind='mission' AND entity_id=?1)", id) != 0)
      throw invalid("Cette mission existe sur le serveur : annulez-la plutôt.");
    db.execute("DELETE FROM missions WHERE id=?1 AND project_id=?2 AND sync_error IS NOT NULL", id, project_id);
  });
}

void mission_acknowledge(shell::AppState& state, std::string project_id, std::string id) {
  locked(state, [&](shell::Store& store) {
    projects::writer(security::current(store));
    project_access::require(store.connection, project_id, store.clock().unix_seconds());
    store.connection.execute("UPDATE missions SET sync_error=NULL WHERE id=?1 AND project_id=?2", id, project_id);
  });
}

}  // namespace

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

MissionListing mission_list(shell::AppState& state, std::string project_id) {
  const bool administrator = projects::signed_in_administrator(state);
  return locked(state, [&](shell::Store& store) {
    const Acting actor = acting(store, project_id, administrator, false);
    const sqlite::Connection& db = store.connection;
    const std::optional<std::string> this_device = device(db);
    MissionListing listing;
    listing.manager = actor.manager();
    listing.me = actor.me;
    // The listed missions by id; the holder of the agent's own entries is
    // gathered from the project's entries, each read once.
    // The entities of the two kinds that still wait in the outbox, read
    // once (as `pending` asks each of them).
    std::set<std::pair<std::string, std::string>, std::less<>> waiting;
    sqlite::Statement unsent = db.prepare(
        "SELECT kind,entity_id FROM sync_outbox WHERE status IN('pending','blocked') AND "
        "kind IN('mission','mission_saisie')");
    while (unsent.step()) waiting.emplace(unsent.column_text(0), unsent.column_text(1));
    const auto pending_of = [&](std::string_view kind, const std::string& id) {
      return waiting.contains(std::pair<std::string, std::string>(kind, id));
    };
    std::map<std::string, std::size_t, std::less<>> listed;
    std::map<std::string, std::optional<Holder>, std::less<>> own_holders;
    for (StoredMission& stored : missions(db, project_id)) {
      if (!actor.manager() && stored.mission.assignee != actor.me) continue;
      listed.emplace(stored.id, listing.missions.size());
      if (stored.mission.assignee == actor.me) own_holders.emplace(stored.id, std::nullopt);
      ListedMission shown;
      shown.active = stored.mission.active();
      shown.unsent = pending_of("mission", stored.id);
      shown.sync_error = refusal_text(stored.sync_error);
      shown.id = std::move(stored.id);
      shown.mission = std::move(stored.mission);
      listing.missions.push_back(std::move(shown));
    }
    sqlite::Statement rows =
        db.prepare("SELECT id,mission_id,payload,late,sync_error FROM mission_saisies WHERE project_id=?1");
    rows.bind(1, project_id);
    while (rows.step()) {
      const std::string_view mission_id = rows.column_view(1);
      if (!listed.contains(mission_id)) continue;
      ListedSaisie shown;
      shown.saisie = decode<mission::MissionSaisie>(rows.column_view(2));
      if (const auto own = own_holders.find(mission_id); own != own_holders.end() && shown.saisie.author == actor.me)
        hold(own->second, shown.saisie);
      shown.id = rows.column_text(0);
      shown.digest = stored_digest(rows.column_view(2), shown.saisie);
      shown.late = rows.column_int(3) != 0;
      shown.sync_error = refusal_text(rows.column_optional_text(4));
      shown.unsent = pending_of("mission_saisie", shown.id);
      listing.saisies.push_back(std::move(shown));
    }
    for (const auto& [id, held] : own_holders)
      listing.missions[listed.at(id)].held_elsewhere = held && (!this_device || *this_device != held->device);
    listing.bound = business_sync::bound(db);
    return listing;
  });
}

}  // namespace commands::missions

namespace commands {

void register_missions(shell::Registry& registry) {
  registry.serve("mission_list", &missions::mission_list);
  registry.serve("mission_save", &missions::mission_save);
  registry.serve("mission_transmit", &missions::mission_transmit);
  registry.serve("mission_discard", &missions::mission_discard);
  registry.serve("mission_acknowledge", &missions::mission_acknowledge);
}

}  // namespace commands
