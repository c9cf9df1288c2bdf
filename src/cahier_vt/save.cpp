// Creating a notebook and the one road of every change of an existing one:
// the revision and rights checks, the reserve acts of a notebook in shared
// pointing, the change rules, then the stored revision.
#include "cahier_vt/collaboration.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "missions/missions.hpp"
#include "projects/projects.hpp"
#include "doors/project_access.hpp"

#include "database/audit.hpp"
#include "database/stamps.hpp"

#include "common/text.hpp"
#include "common/uuid.hpp"
#include "sync_protocol/cahier_collaboration/authorization.hpp"
#include "sync_protocol/cahier_collaboration/closure.hpp"
#include "sync_protocol/cahier_collaboration/expansion.hpp"
#include "sync_protocol/cahier_collaboration/projection.hpp"
#include "sync_protocol/mission/notebook.hpp"
#include "doors/actor.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

namespace cahier_vt {
namespace {

namespace collaboration = sync_protocol::cahier_collaboration;
using collaboration::Received;
using domain::AppError;
using sync_protocol::cahier_vt::Reserve;

std::chrono::system_clock::time_point instant(std::int64_t now) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(now));
}

bool closed_state(const CahierVt& notebook) { return notebook.state == "closed" || notebook.state == "archived"; }

// The stored acts the client had read: all of them without a list.
std::vector<Received> seen_of(const std::vector<Received>& stored,
                              const std::optional<std::vector<std::string>>& seen_ids) {
  // A missing list and an empty one differ: missing means that the client had read every stored
  // act, empty that it had read none.
  if (!seen_ids) return stored;
  // The set holds views into seen_ids, which must outlive it.
  const std::unordered_set<std::string_view> ids(seen_ids->begin(), seen_ids->end());
  std::vector<Received> seen;
  for (const Received& act : stored) {
    if (ids.contains(act.event.id.to_string())) seen.push_back(act);
  }
  return seen;
}

// The pointer goes into the given vector, so it must not be kept across a change of that vector.
// It is null when no reserve has this id.
const Reserve* find_reserve(const std::vector<Reserve>& reserves, std::string_view id) {
  const auto found = std::find_if(reserves.begin(), reserves.end(), [&](const Reserve& r) { return r.id == id; });
  return found == reserves.end() ? nullptr : &*found;
}

// Who makes the change, gathered once for the change rules and the new acts. A standing of 0 is
// held to the extra check on projections in commit_admitted.
struct Author {
  std::string actor;
  std::string name;
  std::uint8_t standing = 0;
};

// The reserve acts that turn the client's reserves into the notebook's,
// each authorised against the stored notebook and all its acts; the
// proposed reserves then go back to the stored ones.
std::vector<Received> merge_reserves(std::string_view id, const CahierVt& stored, CahierVt& proposed,
                                     const std::vector<Received>& stored_acts,
                                     const std::optional<std::vector<std::string>>& seen_ids,
                                     const Author& author) {
  // The comparison starts from the reserves as the client saw them. Measured against the newest
  // ones, a change made by someone else in the meantime would look like an edit by this client.
  const std::vector<Reserve> seen = collaboration::reserves(stored, seen_of(stored_acts, seen_ids));
  std::vector<Reserve> candidates = proposed.reserves;
  for (const Reserve& reserve : seen) {
    // A reserve that was seen but is missing from the proposal joins the candidates, so that its
    // removal produces an act too.
    if (!find_reserve(candidates, reserve.id)) candidates.push_back(reserve);
  }
  std::vector<Received> built;
  for (const Reserve& candidate : candidates) {
    // With A and B seen and A and C proposed, an unchanged A is skipped, C gives an act, and B
    // gives one carrying its last seen content with the removal flag, !client_has, set to true.
    const bool client_has = find_reserve(proposed.reserves, candidate.id) != nullptr;
    if (client_has && std::find(seen.begin(), seen.end(), candidate) != seen.end()) continue;
    const std::optional<common::Uuid> cahier = common::Uuid::parse(id);
    if (!cahier) throw AppError::validation("Cahier invalide");
    std::vector<common::Uuid> parents;
    for (const Received* head : collaboration::reserve_heads(stored_acts, candidate.id))
      parents.push_back(head->event.id);
    collaboration::Event event{common::Uuid::v4(),
                               *cahier,
                               author.actor,
                               author.name,
                               database::rfc3339_utc_now(),
                               collaboration::Action{collaboration::ReserveChange{candidate, std::move(parents),
                                                                                  !client_has, ""}}};
    // The first refusal ends the whole edit. The acts are still only in memory, so none of the
    // earlier ones is stored.
    if (const auto code = collaboration::authorize(stored, stored_acts, event, author.actor,
                                                   collaboration::manages(author.standing)))
      throw AppError::validation("Réserve conservée à l’écran : " + *code);
    built.push_back(Received{std::move(event), "", closed_state(stored), std::nullopt});
  }
  // Reserve changes now travel as acts. Leaving them in the notebook as well would record them
  // twice and make a reserve-only edit count as a change of the notebook itself.
  proposed.reserves = stored.reserves;
  return built;
}

// Whether `proposed` differs from `stored` in anything but `updatedAt`.
bool changed_apart_from_stamp(CahierVt& proposed, const CahierVt& stored) {
  // The stamp is swapped out so that the whole records can be compared, then put back. A field
  // added to the record's equality is therefore covered without a change here.
  std::string stamp = std::exchange(proposed.updated_at, stored.updated_at);
  const bool changed = !(proposed == stored);
  proposed.updated_at = std::move(stamp);
  return changed;
}

// Compares the notebooks as stored and proposed, not their projections, against the targets that
// missions hold locked in this project.
void missions_allow(const sqlite::Connection& db, std::string_view project, std::string_view id,
                    const CahierVt& stored, const CahierVt& proposed) {
  const std::optional<common::Uuid> cahier = common::Uuid::parse(id);
  if (!cahier) return;  // no mission names a notebook by anything but its UUID
  std::vector<sync_protocol::mission::Target> held;
  for (auto& locked : missions::locked_targets(db, project)) held.push_back(std::move(locked.target));
  if (const auto code = sync_protocol::mission::cahier_change_allowed(*cahier, stored, proposed, held))
    throw missions::refused(*code);
}

}  // namespace

// The comparison ignores case: "ab" and "AB" collide. A notebook in the trash does not hold its
// number. The other notebooks of the project are decoded one by one until a match, so one that
// does not read makes the check throw.
void unique_number(const sqlite::Connection& db, std::string_view project, std::string_view id,
                   const CahierVt& notebook) {
  const std::string key = common::to_lower_full(notebook.full_number());
  sqlite::Statement rows = db.prepare("SELECT id,payload FROM cahiers_vt WHERE project_id=?1 AND id<>?2");
  rows.bind_all(project, id);
  while (rows.step()) {
    const CahierVt other = decode(rows.column_view(1));
    if (other.trashed_at) continue;
    if (common::to_lower_full(other.full_number()) == key)
      throw AppError::validation("Ce numéro de cahier VT existe déjà sur ce chantier. Changez le numéro ou l’indice.");
  }
}

// The caller supplies the content, but state, creator, stamps, trash mark and reserves are set
// here whatever was sent. The change rules then judge the result with no earlier notebook to
// compare.
NotebookAnswer create(sqlite::Connection& db, const domain::User& user, bool administrator,
                      std::string_view project, CahierVt proposed, std::int64_t now) {
  projects::writer(user);
  projects::active_project(db, project, now);
  const std::uint8_t standing = project_access::authority(db, project, administrator, now);
  const std::string actor = doors::actor(db, user);

  const std::string stamp = database::rfc3339_utc_now();
  proposed.state = "preparation";
  proposed.trashed_at.reset();
  proposed.creator = actor;
  proposed.creator_name = display_name(user);
  proposed.created_at = stamp;
  proposed.updated_at = stamp;
  // A new notebook starts without reserves, even when the proposal was copied from one that had
  // some.
  proposed.reserves.clear();
  for (auto& fiche : proposed.fiches) fiche.created_by = actor;
  for (auto& fiche : proposed.generics) fiche.created_by = actor;
  if (const auto code = CahierVt::change_allowed(proposed, nullptr, actor, standing, instant(now)))
    throw explain(*code, proposed);

  // The id is new, so the exclusion by id in unique_number leaves out no existing notebook.
  const std::string id = database::random_uuid();
  unique_number(db, project, id, proposed);
  // The audit event goes with the notebook: an error answer means that
  // nothing was stored.
  sqlite::Transaction transaction(db);
  // Revision 1, with no previous notebook and no acts. The savepoint opened inside nests in this
  // transaction, so the audit event below is committed with it.
  store_with_acts(db, project, id, 1, proposed, nullptr, {}, true, nullptr);
  database::audit(db, user.id, "cahier_vt.created", "cahier_vt", id);
  transaction.commit();
  return view(db, id, 1, std::move(proposed), actor, standing, now);
}

// Guards against overwriting someone else's work: an edit begun on revision 7 is refused once the
// row stands at 8. The returned notebook is the base that commit_admitted compares with and counts
// from.
Stored admitted_change(const sqlite::Connection& db, const domain::User& user, std::string_view id,
                       std::int64_t expected_revision, std::int64_t now) {
  projects::writer(user);
  Stored stored = load(db, id, now);
  projects::active_project(db, stored.project, now);
  if (stored.revision != expected_revision)
    throw AppError::validation(
        "Le cahier a été modifié ailleurs : rechargez-le avant de continuer. Votre saisie n’a pas été enregistrée.");
  return stored;
}

NotebookAnswer commit_with_seen(sqlite::Connection& db, const domain::User& user, bool administrator,
                                std::string_view id, std::int64_t expected_revision, CahierVt proposed,
                                const std::optional<std::vector<std::string>>& seen_acts, Road road,
                                std::int64_t now) {
  // Rights and revision are settled before the proposal is examined.
  return commit_admitted(db, user, administrator, id, admitted_change(db, user, id, expected_revision, now),
                         std::move(proposed), seen_acts, road, now);
}

// `stored` must come from admitted_change: neither the writer's right nor the revision is checked
// again here, and the new revision is stored.revision + 1.
NotebookAnswer commit_admitted(sqlite::Connection& db, const domain::User& user, bool administrator,
                               std::string_view id, const Stored& stored, CahierVt proposed,
                               const std::optional<std::vector<std::string>>& seen_acts, Road road,
                               std::int64_t now) {
  // An ordinary save may neither trash nor restore. Those moves have to come by another road.
  if (road == Road::save && proposed.trashed_at != stored.notebook.trashed_at)
    throw explain("cahier_trash_only", proposed);
  const Author author{doors::actor(db, user), display_name(user),
                      project_access::authority(db, stored.project, administrator, now)};

  proposed.updated_at = database::rfc3339_utc_now();
  // These views point into stored.notebook, which is not modified here.
  std::unordered_set<std::string_view> stored_fiches;
  for (const auto& fiche : stored.notebook.fiches) stored_fiches.insert(fiche.id);
  for (auto& fiche : proposed.fiches) {
    // Only a fiche that is new and unsigned gets the author. A stored fiche whose author was
    // blanked is left as sent, so the change rules see the difference.
    if (fiche.created_by.empty() && !stored_fiches.contains(fiche.id)) fiche.created_by = author.actor;
  }

  const std::vector<Received> stored_acts = cahier_vt::acts(db, id);
  // One stored act is enough to put the notebook in shared pointing. Without acts, the proposed
  // reserves are stored directly with the notebook.
  const bool shared = !stored_acts.empty();
  std::vector<Received> built;
  if (shared) built = merge_reserves(id, stored.notebook, proposed, stored_acts, seen_acts, author);

  // The change rules compare V with W: the notebooks themselves, or their
  // projections when a notebook in shared pointing is being closed.
  std::optional<CahierVt> closed_projection, stored_projection;
  if (shared) {
    if (!collaboration::legacy_pointages_unchanged(stored.notebook, proposed))
      throw AppError::validation("Ce cahier utilise les pointages partagés. Saisissez dans Mon travail.");
    // An agent's change is also judged on the notebook as the acts make it appear. Both sides are
    // projected with the same acts, so what differs between them comes from the proposal.
    if (author.standing == 0) {
      const CahierVt projected = collaboration::project(proposed, stored_acts);
      const CahierVt projected_stored = collaboration::project(stored.notebook, stored_acts);
      if (const auto code = CahierVt::change_allowed(projected, &projected_stored, author.actor, 0, instant(now)))
        throw explain(*code, projected);
    }
    // Applies only at the moment of closing. An act still at received=0 has not come back through
    // the synchronisation, so closing would fix a state that the others may not share.
    if (proposed.state == "closed" && stored.notebook.state != "closed") {
      const bool unsent =
          db.query_int("SELECT EXISTS(SELECT 1 FROM cahier_vt_acts WHERE cahier_id=?1 AND received=0)", id) != 0;
      if (unsent || !collaboration::closure_issues(proposed, stored_acts).empty())
        throw AppError::validation(
            "Clôture impossible : synchronisez les saisies, recevez tous les lots et résolvez les points à "
            "vérifier.");
      // The projection is taken from a copy in execution, and only its result is marked closed.
      // `proposed` itself keeps its unprojected content.
      CahierVt reopened = proposed;
      reopened.state = "execution";
      closed_projection = collaboration::project(reopened, stored_acts);
      closed_projection->state = "closed";
      stored_projection = collaboration::project(stored.notebook, stored_acts);
    }
  }
  // References to the projections when closing, otherwise to the notebooks, so the rule below has
  // a single call.
  const CahierVt& v = closed_projection ? *closed_projection : proposed;
  const CahierVt& w = stored_projection ? *stored_projection : stored.notebook;

  missions_allow(db, stored.project, id, stored.notebook, proposed);
  const sync_protocol::cahier_vt::Attested attested = missions::attested(db, id);
  if (const auto code =
          CahierVt::change_allowed_attested(v, &w, author.actor, author.standing, instant(now), attested))
    throw explain(*code, v);
  // Also covers a restore: the number may have been taken by another notebook during the stay in
  // the trash.
  if (!proposed.trashed_at) unique_number(db, stored.project, id, proposed);

  // After merge_reserves an edit of reserves alone compares equal here. The revision still
  // advances and the acts are journalled, but the notebook is not queued.
  const bool changed = changed_apart_from_stamp(proposed, stored.notebook);
  const std::int64_t revision = stored.revision + 1;
  // When closing, the projection is what the row and its history keep, while the journal receives
  // `proposed`.
  store_with_acts(db, stored.project, id, revision, proposed, &stored.notebook, built, changed,
                  closed_projection ? &*closed_projection : nullptr);
  // view reads the acts again, so those just stored appear in the answer.
  return view(db, id, revision, std::move(proposed), author.actor, author.standing, now);
}

}  // namespace cahier_vt
