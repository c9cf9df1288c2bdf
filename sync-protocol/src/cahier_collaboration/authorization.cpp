// The authorisation of acts: a prelude for every act, then the rules of its
// action, each list in its order. What a rule needs of the acts (the current
// reserves, the point state of one target, the assignments in force) is
// computed only when that rule is reached.
#include "sync_protocol/cahier_collaboration/authorization.hpp"

#include "definitions.hpp"
#include "working_list.hpp"

#include "sync_protocol/cahier_collaboration/closure.hpp"

#include <common/date.hpp>

#include <algorithm>

namespace sync_protocol::cahier_collaboration {
namespace {

using Refusal = std::optional<std::string>;

// A trashing time alone is enough, whatever the state says.
bool closed_or_trashed(const cahier_vt::CahierVt& notebook) {
  return notebook.state == "closed" || notebook.state == "archived" || notebook.trashed_at.has_value();
}

// The signer must be the acting user, and the name, visa and date must be filled in. This is
// stricter than the check of the act's contents, which lets these fields be empty.
bool lift_signed_by(const cahier_vt::Lift& lift, std::string_view actor) {
  return lift.signed_by == actor && text(lift.signed_name, 300) && text(lift.visa, 40) && text(lift.date, 10) &&
         common::parse_date(lift.date) && common::parse_rfc3339(lift.signed_at);
}

// One overload per action, chosen by std::visit in `authorize`. Each returns a refusal code, or an
// empty optional to accept. The first failing rule decides the code, so reordering rules changes
// what callers receive. The object keeps references and a view, so it must not outlive the call
// that builds it.
class Authorization {
 public:
  Authorization(const cahier_vt::CahierVt& notebook, const WorkingList& working, std::string_view actor,
                bool manager)
      : notebook_(notebook), working_(working), actor_(actor), manager_(manager) {}

  Refusal operator()(const Start& start) const {
    if (!manager_) return "vt_manager_required";
    // An act of any kind in the working list blocks a start, not just an earlier start.
    if (!working_.acts().empty()) return "vt_already_started";
    if (!activation_snapshot_matches(*start.snapshot, notebook_)) return "vt_snapshot_changed";
    return {};
  }

  Refusal operator()(const Statement& statement) const {
    if (statement.inherited_column_signature) return "vt_migration_only";
    // The reserve must exist in its current form and not be lifted yet. Reserves added by earlier
    // acts count, not just those stored in the notebook.
    if (statement.reserve_id) {
      const std::vector<cahier_vt::Reserve> current = current_reserves(notebook_, working_.acts());
      if (std::ranges::none_of(current, [&](const cahier_vt::Reserve& reserve) {
            return reserve.id == *statement.reserve_id && !reserve.lift;
          }))
        return "vt_missing_reserve";
    }
    for (const common::Uuid& id : statement.supersedes) {
      const Received* earlier = working_.find(id);
      if (!earlier) return "vt_missing_dependency";
      const Statement* replaced = content_of<Statement>(*earlier);
      if (!replaced) return "vt_not_statement";
      // A statement can replace only the same actor's statements on the same target. Disagreement
      // between signers is settled by a Decide instead.
      if (earlier->event.actor != actor_ || replaced->target != statement.target)
        return "vt_cannot_replace_other_signer";
    }
    return {};
  }

  Refusal operator()(const Withdraw& withdraw) const {
    const Received* withdrawn = working_.find(withdraw.statement);
    if (!withdrawn) return "vt_missing_dependency";
    const Statement* statement = content_of<Statement>(*withdrawn);
    if (!statement) return "vt_not_statement";
    if (withdrawn->event.actor != actor_) return "vt_cannot_withdraw_other_signer";
    // A statement currently retained for its point cannot be withdrawn, even by its own author.
    // Only the point of that statement is computed.
    for (const PointState& state : point_states(notebook_, working_.acts(), &statement->target))
      if (state.retained == withdraw.statement) return "vt_retained_requires_manager";
    return {};
  }

  Refusal operator()(const Decide& decide) const {
    if (!manager_) return "vt_manager_required";
    const std::vector<PointState> states = point_states(notebook_, working_.acts(), &decide.target);
    if (states.empty()) return "vt_missing_point";
    // Compared as sets, so the order of the ids does not matter. If a statement joined or left the
    // point after the decision was prepared, the sets differ and the decision is refused.
    if (id_set(decide.candidates) != id_set(states.front().candidates)) return "vt_candidates_changed";
    const std::optional<std::string> current = definition(notebook_, decide.target);
    // Both sides are optional: a target without a definition matches only a decision that carries
    // none.
    if (decide.definition != current) return "vt_definition_changed";
    for (const common::Uuid& id : decide.replaces) {
      const Received* earlier = working_.find(id);
      if (!earlier) return "vt_missing_dependency";
      const Decide* replaced = content_of<Decide>(*earlier);
      if (!replaced || replaced->target != decide.target) return "vt_wrong_decision";
    }
    // A decision may retain nothing, and then these rules are skipped. The contents check has
    // already made sure that a retained id is among the candidates.
    if (decide.retained) {
      const Received* retained = working_.find(*decide.retained);
      if (!retained) return "vt_missing_dependency";
      // A late statement can be a candidate but cannot be retained.
      if (retained->late) return "vt_revalidation_required";
      const Statement* statement = content_of<Statement>(*retained);
      if (!statement) return "vt_not_statement";
      // The statement must have been made against the definition in force now. Without a current
      // definition nothing can be retained.
      if (!current || statement->definition != *current) return "vt_revalidation_required";
    }
    return {};
  }

  Refusal operator()(const Assign& assign) const {
    if (!manager_) return "vt_manager_required";
    const Lot& lot = assign.lot;
    const auto fiche = std::ranges::find(notebook_.fiches, lot.fiche, &cahier_vt::Fiche::id);
    if (fiche == notebook_.fiches.end()) return "vt_missing_sheet";
    // The installation is looked up inside the chosen fiche, so an id that exists only in another
    // fiche is refused.
    if (lot.installation &&
        std::ranges::find(fiche->installations, *lot.installation, &cahier_vt::Installation::id) ==
            fiche->installations.end())
      return "vt_missing_installation";
    for (const common::Uuid& id : assign.replaces) {
      const Received* earlier = working_.find(id);
      if (!earlier) return "vt_missing_dependency";
      const Assign* replaced = content_of<Assign>(*earlier);
      // The replaced share must have exactly the same scope: one for a whole fiche does not
      // replace one for a single installation. The assignee is not compared, so a share can pass
      // to someone else.
      if (!replaced || replaced->lot.fiche != lot.fiche || replaced->lot.installation != lot.installation)
        return "vt_wrong_assignment";
    }
    return {};
  }

  Refusal operator()(const Transmit& transmit) const {
    const Received* assignment = working_.find(transmit.assignment);
    if (!assignment) return "vt_missing_dependency";
    const Assign* assign = content_of<Assign>(*assignment);
    if (!assign) return "vt_wrong_assignment";
    if (actor_ != assign->lot.assignee) return "vt_not_assignee";
    // Tested after the assignee, so the former holder of a replaced assignment learns that it
    // changed, while anyone else is told they are not the assignee.
    if (!in_force(transmit.assignment)) return "vt_assignment_changed";
    // Unknown ids are reported as missing dependencies here. Otherwise the set comparison below
    // would call them an incomplete transmission.
    for (const common::Uuid& id : transmit.statements)
      if (!working_.find(id)) return "vt_missing_dependency";
    // The sets must be equal. If the share covers the actor's statements s1 and s2, sending s1
    // alone is refused, and so is sending s1, s2 and an s3 outside the share.
    if (id_set(transmit.statements) != stated_in(assign->lot, actor_)) return "vt_transmission_incomplete";
    return {};
  }

  Refusal operator()(const TakeOver& take_over) const {
    if (!manager_) return "vt_manager_required";
    // The search covers only assignments in force, so an unknown id and a replaced assignment get
    // the same answer.
    const Received* assignment = in_force(take_over.assignment);
    if (!assignment) return "vt_assignment_changed";
    const Lot& lot = content<Assign>(*assignment).lot;
    // The statements expected are those of the assignee, not of the manager taking over.
    if (id_set(take_over.statements) != stated_in(lot, lot.assignee)) return "vt_transmission_incomplete";
    return {};
  }

  // Parents are checked first, then the limit on reserves, concurrent changes, deletion, the
  // closed notebook and last the lift signature.
  Refusal operator()(const ReserveChange& change) const {
    const cahier_vt::Reserve& proposed = change.reserve;
    for (const common::Uuid& id : change.parents) {
      const Received* parent = working_.find(id);
      if (!parent) return "vt_missing_dependency";
      const ReserveChange* earlier = content_of<ReserveChange>(*parent);
      if (!earlier || earlier->reserve.id != proposed.id) return "vt_wrong_reserve";
    }
    const std::vector<const Received*> heads = heads_of(working_.acts(), proposed.id);
    if (!change.deleted) {
      const std::vector<cahier_vt::Reserve> current = current_reserves(notebook_, working_.acts());
      // Only a new reserve counts against the limit: with 600 current reserves an existing one can
      // still be edited, while a 601st is refused.
      if (std::ranges::find(current, proposed.id, &cahier_vt::Reserve::id) == current.end() && current.size() >= 600)
        return "vt_reserve_limit";
    }
    // Two or more heads are concurrent changes to one reserve. Settling them takes a manager and a
    // written reason.
    if (heads.size() >= 2) {
      if (!manager_) return "vt_manager_required";
      if (!text(change.reason, 2000)) return "vt_decision_reason_required";
    }
    // The version to compare with: the first head if acts changed the reserve, else the one stored
    // in the notebook. It stays null for a new reserve. The pointer leads into the acts or the
    // notebook, not into a local copy.
    const cahier_vt::Reserve* existing = nullptr;
    if (!heads.empty()) {
      existing = &content<ReserveChange>(*heads.front()).reserve;
    } else {
      const auto stored = std::ranges::find(notebook_.reserves, proposed.id, &cahier_vt::Reserve::id);
      if (stored != notebook_.reserves.end()) existing = &*stored;
    }
    if (change.deleted) {
      if (!manager_) return "vt_manager_required";
      // A statement that was superseded or withdrawn still refers to its reserve and blocks the
      // deletion.
      for (const Received* act : working_.acts())
        if (const Statement* statement = content_of<Statement>(*act); statement && statement->reserve_id == proposed.id)
          return "vt_reserve_referenced";
    }
    if (closed_or_trashed(notebook_)) {
      if (!existing || change.deleted) return "vt_closed";
      // On a closed notebook only the lift may change. The copy takes the existing lift and
      // number, so a difference in any other compared field is refused, and the change must carry
      // a lift.
      cahier_vt::Reserve compared = proposed;
      compared.lift = existing->lift;
      compared.number = existing->number;
      if (compared != *existing || !proposed.lift) return "vt_closed";
    } else {
      // While the notebook is open, removing a lift that is already there takes a manager.
      if (existing && existing->lift && !proposed.lift && !manager_) return "vt_manager_required";
      if (!proposed.lift) return {};
    }
    const cahier_vt::Lift& lift = *proposed.lift;
    // A lift identical to the existing one or to that of any head need not be signed again. This
    // lets a manager merging concurrent changes keep a lift that somebody else signed.
    const bool unchanged =
        (existing && existing->lift == lift) || std::ranges::any_of(heads, [&](const Received* head) {
          return content<ReserveChange>(*head).reserve.lift == lift;
        });
    if (unchanged || lift_signed_by(lift, actor_)) return {};
    return "vt_invalid_lift_signature";
  }

 private:
  // The assignment in force with that id, or nullptr.
  const Received* in_force(const common::Uuid& id) const {
    for (const Received* act : assignments_in_force(working_.acts()))
      if (act->event.id == id) return act;
    return nullptr;
  }

  // The ids of every statement of `author` on a target the share covers,
  // superseded, withdrawn and late ones included.
  std::vector<common::Uuid> stated_in(const Lot& lot, std::string_view author) const {
    std::vector<common::Uuid> out;
    for (const Received* act : working_.acts())
      if (const Statement* statement = content_of<Statement>(*act);
          statement && act->event.actor == author && covers(lot, statement->target))
        out.push_back(act->event.id);
    return id_set(std::move(out));
  }

  const cahier_vt::CahierVt& notebook_;
  const WorkingList& working_;
  std::string_view actor_;
  bool manager_;
};

}  // namespace

std::optional<std::string> authorize(const cahier_vt::CahierVt& notebook, const std::vector<Received>& acts,
                                     const Event& act, std::string_view actor, bool manager) {
  const WorkingList working(acts);
  // An act sent under another actor's name gets the same answer as a malformed one.
  if (!act.valid() || act.actor != actor) return "vt_invalid_act";
  // Sending a known act again is accepted if its fields are the same, before any rule that the
  // notebook's present state could now fail. The same id with different content is refused.
  if (const Received* known = working.find(act.id)) {
    const Event& earlier = known->event;
    const bool same = earlier.cahier_id == act.cahier_id && earlier.actor == act.actor &&
                      earlier.actor_name == act.actor_name && earlier.at == act.at && earlier.action == act.action;
    if (same) return {};
    return "vt_immutable_act";
  }
  for (const Received* known : working.acts())
    if (known->event.cahier_id != act.cahier_id) return "vt_wrong_cahier";
  // Once closed or trashed, the notebook refuses these actions outright. Statements, reserve
  // changes and decisions that retain nothing go on to their own rules.
  if (closed_or_trashed(notebook)) {
    const Action::Content& content = act.action.content;
    if (std::holds_alternative<Start>(content) || std::holds_alternative<Withdraw>(content) ||
        std::holds_alternative<Assign>(content) || std::holds_alternative<Transmit>(content) ||
        std::holds_alternative<TakeOver>(content))
      return "vt_closed";
    if (const Decide* decide = std::get_if<Decide>(&content); decide && decide->retained) return "vt_closed";
  }
  return std::visit(Authorization(notebook, working, actor, manager), act.action.content);
}

}  // namespace sync_protocol::cahier_collaboration
