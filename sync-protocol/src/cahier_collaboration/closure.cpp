// Closure issues, the legacy pointing check and the activation check.
#include "sync_protocol/cahier_collaboration/closure.hpp"

#include "working_list.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <map>
#include <utility>

namespace sync_protocol::cahier_collaboration {
namespace {

// A statement indexed for the work shares: who, on which fiche, and where.
struct StatedPoint {
  // Points into the act's own statement, so the index must not outlive the acts.
  const Target* target;
  common::Uuid id;
};
using AuthorFiche = std::pair<std::string_view, std::string_view>;  // actor, fiche

// The keys are views of strings held by the acts, which must therefore outlive the map.
template <class Value>
using ByAuthorFiche = std::map<AuthorFiche, std::vector<Value>>;

// Groups the statements so that each share looks only at those of its own assignee and fiche
// instead of scanning every act.
ByAuthorFiche<StatedPoint> statements_by_author(Acts acts) {
  ByAuthorFiche<StatedPoint> out;
  for (const Received* act : acts)
    if (const Statement* statement = content_of<Statement>(*act))
      out[{act->event.actor, statement->target.fiche}].push_back({&statement->target, act->event.id});
  return out;
}

// The ids of the statements of the share's assignee that it covers.
std::vector<common::Uuid> covered_statements(const ByAuthorFiche<StatedPoint>& statements, const Lot& lot) {
  std::vector<common::Uuid> out;
  // An assignee who stated nothing on the fiche gets an empty set, which an empty transmission
  // matches.
  const auto found = statements.find({lot.assignee, lot.fiche});
  if (found != statements.end())
    for (const StatedPoint& point : found->second)
      if (covers(lot, *point.target)) out.push_back(point.id);
  return id_set(std::move(out));
}

// A share without an installation covers the whole fiche and overlaps every other: none and "I1"
// overlap, "I1" and "I2" do not. The fiche and assignee are not compared, so callers must pass
// shares that agree on both.
bool shares_overlap(const Lot& a, const Lot& b) {
  return !a.installation || !b.installation || *a.installation == *b.installation;
}

}  // namespace

std::vector<std::string> closure_issues(const cahier_vt::CahierVt& notebook, const std::vector<Received>& acts) {
  return closure_issues(notebook, acts, heads_by_reserve(pointers(acts)));
}

std::vector<std::string> closure_issues(const cahier_vt::CahierVt& notebook, const std::vector<Received>& acts,
                                        const ReserveHeads& heads) {
  // The lines come out in a fixed order: points to review, concurrent reserve changes, authors
  // without a share, then shares in conflict or not transmitted. An empty result means no issue
  // was found.
  const WorkingList working(acts);
  std::vector<std::string> lines;

  for (const PointState& state : point_states(notebook, working.acts()))
    if (state.needs_review)
      lines.push_back(state.target.fiche + " / " + state.target.operation + " : " + state.reason.value_or(""));

  // One head is the normal state of a changed reserve. Two or more mean changes that no later act
  // has joined.
  for (const auto& [id, reserve_heads] : heads)
    if (reserve_heads.size() >= 2) lines.push_back("Réserve " + id + " : modifications concurrentes à vérifier");

  const std::vector<const Received*> in_force = assignments_in_force(working.given());
  ByAuthorFiche<const Lot*> shares;
  for (const Received* act : in_force) {
    const Lot& lot = content<Assign>(*act).lot;
    shares[{lot.assignee, lot.fiche}].push_back(&lot);
  }
  // A set, so three uncovered statements by one person on one fiche give a single line, and the
  // lines are sorted by fiche, then name.
  std::set<std::pair<std::string, std::string>> unassigned;  // fiche, actor name
  for (const Received* act : working.given()) {
    const Statement* statement = content_of<Statement>(*act);
    if (!statement) continue;
    const auto found = shares.find({act->event.actor, statement->target.fiche});
    const bool covered = found != shares.end() && std::ranges::any_of(found->second, [&](const Lot* lot) {
                           return covers(*lot, statement->target);
                         });
    if (!covered) unassigned.emplace(statement->target.fiche, act->event.actor_name);
  }
  for (const auto& [fiche, name] : unassigned)
    lines.push_back(fiche + " : attribuer un lot à " + name + " pour recevoir sa transmission");

  const ByAuthorFiche<StatedPoint> statements = statements_by_author(working.acts());
  std::map<common::Uuid, std::vector<const Received*>, UuidLess> transmissions;
  for (const Received* act : working.given()) {
    // Late transmissions and takeovers do not count as sent, so the share stays open.
    if (act->late) continue;
    if (const Transmit* transmit = content_of<Transmit>(*act)) transmissions[transmit->assignment].push_back(act);
    if (const TakeOver* take_over = content_of<TakeOver>(*act)) transmissions[take_over->assignment].push_back(act);
  }
  // The same grouping as `shares`, but it keeps the acts because the conflict test needs their
  // ids.
  ByAuthorFiche<const Received*> assignments;
  for (const Received* act : in_force) {
    const Lot& lot = content<Assign>(*act).lot;
    assignments[{lot.assignee, lot.fiche}].push_back(act);
  }
  for (const Received* act : in_force) {
    const Lot& lot = content<Assign>(*act).lot;
    // The lookup cannot fail, since every assignment in force was just added to the map. The id
    // comparison keeps a share from conflicting with itself.
    const bool conflict = std::ranges::any_of(assignments.at({lot.assignee, lot.fiche}), [&](const Received* other) {
      return other->event.id != act->event.id && shares_overlap(lot, content<Assign>(*other).lot);
    });
    if (conflict) {
      lines.push_back(lot.fiche + " : attributions concurrentes à vérifier");
      // A share in conflict gives only this line; its transmission is not examined.
      continue;
    }
    const std::vector<common::Uuid> expected = covered_statements(statements, lot);
    const auto sent = transmissions.find(act->event.id);
    // One transmission or takeover with exactly the expected statements is enough. If {s1} was
    // sent and the assignee then states s2 in the share, the expected set becomes {s1, s2} and the
    // share counts as not transmitted again.
    const bool transmitted =
        sent != transmissions.end() && std::ranges::any_of(sent->second, [&](const Received* transmission) {
          const Transmit* transmit = content_of<Transmit>(*transmission);
          return id_set(transmit ? transmit->statements : content<TakeOver>(*transmission).statements) ==
                 expected;
        });
    if (!transmitted) lines.push_back(lot.fiche + " : travail de " + lot.assignee_name + " non transmis");
  }
  return lines;
}

// Matches fiches and rows by id, so reordering them is not a change. Additions are allowed as long
// as they bring no pointing with them.
bool legacy_pointages_unchanged(const cahier_vt::CahierVt& stored, const cahier_vt::CahierVt& proposed) {
  std::unordered_map<std::string_view, const cahier_vt::Fiche*> stored_fiches;
  // If an id repeats, the first fiche is kept. The keys are views into `stored`, which outlives
  // the map.
  for (const cahier_vt::Fiche& fiche : stored.fiches) stored_fiches.try_emplace(fiche.id, &fiche);
  for (const cahier_vt::Fiche& fiche : proposed.fiches) {
    const auto found = stored_fiches.find(fiche.id);
    const cahier_vt::Fiche* before = found == stored_fiches.end() ? nullptr : found->second;
    // A known fiche must keep its records as they were; a new one must have none.
    if (before ? fiche.records != before->records : !fiche.records.empty()) return false;
    for (const cahier_vt::Installation& row : fiche.installations) {
      const cahier_vt::Installation* old = nullptr;
      if (before) {
        const auto match = std::ranges::find(before->installations, row.id, &cahier_vt::Installation::id);
        if (match != before->installations.end()) old = &*match;
      }
      // A row is new if its fiche is new or the stored fiche lacks its id. It may then be added
      // only without cells, and its other fields are not compared.
      if (!old) {
        if (!row.cells.empty()) return false;
        continue;
      }
      // For a known row the name, date, visa and signature are held fixed along with the cells.
      if (row.cells != old->cells || row.name != old->name || row.date != old->date || row.visa != old->visa ||
          row.signed_by != old->signed_by || row.signed_at != old->signed_at)
        return false;
    }
  }
  return true;
}

bool activation_snapshot_matches(const cahier_vt::CahierVt& snapshot, const cahier_vt::CahierVt& notebook) {
  cahier_vt::CahierVt copy = snapshot;
  // The update time is taken from the notebook before comparing, so a snapshot that differs only
  // there still matches. Any other difference that the equality sees makes a start fail.
  copy.updated_at = notebook.updated_at;
  return copy == notebook;
}

}  // namespace sync_protocol::cahier_collaboration
