// The authorisation of acts: each of the thirty codes at the step that gives
// it, the acts that pass, and the order of the rules where an act breaks
// several, over the small notebook of collaboration_fixture.hpp.
#include "collaboration_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace cahier_collaboration_authorization_test {

using namespace collaboration_fixture;

// One row of a test table. The rows are filled by position, so a row that needs a later field must
// spell out the ones before it: the rows that set acting also write false and an empty
// change_notebook. New fields therefore belong at the end, or the existing rows shift.
struct Case {
  const char* what;
  std::vector<cc::Received> known;
  cc::Event act;
  // std::nullopt means the act is accepted; otherwise this is the exact refusal code, so a row
  // also fails when the act is refused for a different reason than the one it names.
  std::optional<std::string> expected;
  // Handed to authorize as given and not derived from the act's author. A row whose author is the
  // manager account still has to set it to be judged with the manager's standing.
  bool as_manager = false;
  // The default is a callable that does nothing, because expect_cases calls this field without
  // testing it, and an empty std::function would throw std::bad_function_call.
  std::function<void(cv::CahierVt&)> change_notebook = [](cv::CahierVt&) {};
  std::string acting;  // the acting account, when it is not the act's author
};

// Runs the rows independently. EXPECT_EQ records a failure and goes on, so one wrong row does not
// hide those after it, and the text in what tells which row failed.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Built anew for each row, since change_notebook edits it in place; a shared notebook would
    // stay closed or trashed for the rows that follow.
    cv::CahierVt stored = notebook();
    c.change_notebook(stored);
    // Without an explicit acting account the author is used, so a row that rewrites the actor
    // through with() changes both together. Both branches are strings owned by the row, so the
    // reference stays valid for the call.
    const std::string& actor = c.acting.empty() ? c.act.actor : c.acting;
    EXPECT_EQ(cc::authorize(stored, c.known, c.act, actor, c.as_manager), c.expected) << c.what;
  }
}

// Gives a reference into the event, so assigning through it edits the act itself. Content cannot
// be deduced and must be named at the call; naming a kind the event does not hold makes std::get
// throw std::bad_variant_access.
template <class Content>
Content& content_of(cc::Event& event) {
  return std::get<Content>(event.action.content);
}

// Takes the event by value and returns the edited copy. Many rows derive their variant from the
// same act, and that act, often also listed among the known ones, must stay as it was for the
// comparison to mean anything.
cc::Event with(cc::Event event, const std::function<void(cc::Event&)>& change) {
  change(event);
  return event;
}

// These three edits are passed as change_notebook. Closed and archived replace the state, while
// trashed sets only trashed_at and leaves the state alone, so the trashed rows depend on that date
// and not on a state.
const auto closed = [](cv::CahierVt& n) { n.state = "closed"; };
const auto archived = [](cv::CahierVt& n) { n.state = "archived"; };
const auto trashed = [](cv::CahierVt& n) { n.trashed_at = "2025-03-06T08:00:00Z"; };

// The author is fixed to the manager account; the row for an agent's activation overwrites the
// actor afterwards. The snapshot is the whole notebook as the activation saw it, which the
// Activations rows compare with the stored one.
cc::Event start(std::uint16_t id, cv::CahierVt snapshot) {
  return event(id, manager, cc::Start{cc::Boxed<cv::CahierVt>(std::move(snapshot))});
}
// Inside this function the parameter named statement hides the fixture's function of the same
// name. It is the short number of the statement to withdraw, turned into a full id by uuid().
cc::Event withdraw(std::uint16_t id, const std::string& by, std::uint16_t statement) {
  return event(id, by, cc::Withdraw{uuid(statement), "Erreur de pointage"});
}
// The assignment is given by its short number but the statements as ready ids, so a row can list
// them in any order, leave some out or add foreign ones. The author is a parameter because the
// assignee rule depends on it.
cc::Event transmit(std::uint16_t id, const std::string& by, std::uint16_t assignment,
                   std::vector<common::Uuid> statements) {
  return event(id, by, cc::Transmit{uuid(assignment), std::move(statements)});
}
// Differs from transmit in its fixed manager author and in the reason it carries. The list of
// statements follows the same completeness rule, as the rows further down show.
cc::Event take_over(std::uint16_t id, std::uint16_t assignment, std::vector<common::Uuid> statements) {
  return event(id, manager, cc::TakeOver{uuid(assignment), std::move(statements), "Agent absent"});
}
// Starts from an ordinary statement by the same author and only then fills in the superseded ids.
// The target stays free, so a row can supersede a statement made on another target.
cc::Event supersede(std::uint16_t id, const std::string& by, cc::Target target, std::vector<common::Uuid> earlier) {
  cc::Statement s = statement(by, std::move(target));
  s.supersedes = std::move(earlier);
  return event(id, by, std::move(s));
}
// The mark sits on the received wrapper and not in the event, so a late act has the same id and
// content as the punctual one. Working on a copy leaves the caller's act punctual.
cc::Received late(cc::Received act) {
  act.late = true;
  return act;
}

// Covers the rules shared by the different kinds of act: the act's own check, the identity of its
// author, repeated delivery, the notebook it belongs to and the closed notebook.
TEST(Authorize, ThePreludeOfEveryAct) {
  const cc::Received first = stated(1, agent, f1_op1);
  cv::CahierVt snapshot = notebook();
  // Puts a signed point in the snapshot, so that the activation carries a statement of its own on
  // it. A later row gives a new act the id derived from activation 9 and this point, and expects
  // it to be refused like a reused id.
  snapshot.fiches[0].records["op2"] = pointing(manager);
  const cc::Received activation = received(start(9, snapshot));
  // Redelivery passes only if nothing changed: a different time, name or visa under the same id
  // gives vt_immutable_act. The notebook id is compared with the known acts, so uuid(77) passes
  // while none is known and is refused once first is. On a closed notebook statements still pass,
  // and so does a decision that retains nothing; the decision retaining uuid(1) is refused, as are
  // the withdrawal, transmission, take-over and activation rows.
  expect_cases({
      {"a sound statement", {}, stated(1, agent, f1_op1).event, std::nullopt},
      {"an act that fails its check", {}, with(first.event, [](cc::Event& e) { e.actor_name = " "; }), "vt_invalid_act"},
      {"an author in other letter case", {}, with(first.event, [](cc::Event& e) {
         // The signer is changed together with the actor so that the act still agrees with itself.
         // What remains different is the letter case against the acting account, given as agent at
         // the end of the row.
         e.actor = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
         content_of<cc::Statement>(e).pointing.signed_by = e.actor;
       }),
       "vt_invalid_act", false, [](cv::CahierVt&) {}, agent},
      {"an author that is not the acting account", {}, first.event, "vt_invalid_act", false, [](cv::CahierVt&) {},
       other_agent},
      {"delivered again, unchanged, on a closed notebook", {first}, first.event, std::nullopt, false, closed},
      {"delivered again with another time", {first}, with(first.event, [](cc::Event& e) { e.at = "2025-03-05T10:13:00Z"; }),
       "vt_immutable_act"},
      {"delivered again with another name", {first},
       with(first.event, [](cc::Event& e) { e.actor_name = "P. DURAND"; }), "vt_immutable_act"},
      {"delivered again with another action", {first},
       with(first.event, [](cc::Event& e) { content_of<cc::Statement>(e).pointing.visa = "ZZ"; }), "vt_immutable_act"},
      {"the id of an implied statement", {activation},
       with(first.event, [](cc::Event& e) { e.id = cc::implied_id(uuid(9), f1_op2); }), "vt_immutable_act"},
      {"any notebook while no act is known", {}, with(first.event, [](cc::Event& e) { e.cahier_id = uuid(77); }),
       std::nullopt},
      {"another notebook than the known acts'", {first},
       with(stated(2, agent, f1_op2).event, [](cc::Event& e) { e.cahier_id = uuid(77); }), "vt_wrong_cahier"},
      {"a statement on a closed notebook", {}, first.event, std::nullopt, false, closed},
      {"a statement on an archived notebook", {}, first.event, std::nullopt, false, archived},
      {"a statement on a trashed notebook", {}, first.event, std::nullopt, false, trashed},
      {"a withdrawal on a closed notebook", {first}, withdraw(2, agent, 1), "vt_closed", false, closed},
      {"an assignment on a trashed notebook", {}, assigned(2, agent, "F1").event, "vt_closed", true, trashed},
      {"a transmission on a closed notebook", {}, transmit(2, agent, 10, {}), "vt_closed", false, closed},
      {"a take-over on a closed notebook", {}, take_over(2, 10, {}), "vt_closed", true, closed},
      {"an activation on a closed notebook", {}, start(2, notebook()), "vt_closed", true, closed},
      {"a decision retaining on a closed notebook", {first}, decided(2, f1_op1, {uuid(1)}, uuid(1)).event, "vt_closed",
       true, closed},
      {"a decision retaining nothing on a closed notebook", {first},
       decided(2, f1_op1, {uuid(1)}, std::nullopt).event, std::nullopt, true, closed},
  });
}

// The agent's row breaks two rules, since an act is already known and the author is no manager,
// and expects the manager rule to answer first. The already started row uses a reserve change as
// the known act, showing that it need not be a statement.
TEST(Authorize, Activations) {
  expect_cases({
      {"by the VT manager on a notebook without acts", {}, start(1, notebook()), std::nullopt, true},
      {"by an agent, before any other rule", {stated(2, agent, f1_op1)},
       with(start(1, notebook()), [](cc::Event& e) { e.actor = agent; }), "vt_manager_required"},
      {"on a notebook that has any act", {changed(2, agent, reserve("r9", 9))}, start(1, notebook()),
       "vt_already_started", true},
      {"a snapshot differing in updatedAt alone",
       {},
       start(1, [] {
         // Only the update time differs from the stored notebook, so this row pins that the
         // comparison of snapshots leaves it out. The next row changes the title on the stored
         // side instead and expects a refusal.
         cv::CahierVt n = notebook();
         n.updated_at = "2020-01-01T00:00:00Z";
         return n;
       }()),
       std::nullopt, true},
      {"a snapshot no longer the notebook", {}, start(1, notebook()), "vt_snapshot_changed", true,
       [](cv::CahierVt& n) { n.header.title = "Autre"; }},
  });
}

// A reserve raised by a statement is looked up in the notebook as the known acts leave it:
// deleting r1 by an act makes it missing, and creating r7 by an act makes it available. For
// superseding, one unknown id is enough to refuse, as with uuid(1) and uuid(99), and the same code
// answers for another author and for another target.
TEST(Authorize, Statements) {
  const cc::Received first = stated(1, agent, f1_op1);
  const cc::Received others = stated(2, other_agent, f1_op1);
  // Known under id 3, this act exists but is no statement. Superseding it must therefore give
  // vt_not_statement and not the missing dependency given for uuid(99).
  const cc::Received withdrawal = received(withdraw(3, agent, 1));
  expect_cases({
      {"marked as migrated", {}, with(first.event, [](cc::Event& e) {
         content_of<cc::Statement>(e).inherited_column_signature = true;
       }),
       "vt_migration_only"},
      {"raising an open reserve", {}, received(event(1, agent, statement(agent, f1_op1, "R"))).event, std::nullopt},
      {"raising a lifted reserve", {}, with(received(event(1, agent, statement(agent, f1_op1, "R"))).event,
                                           [](cc::Event& e) { content_of<cc::Statement>(e).reserve_id = "r2"; }),
       "vt_missing_reserve"},
      {"raising a reserve deleted by an act", {changed(5, manager, reserve("r1", 3), {}, true)},
       received(event(1, agent, statement(agent, f1_op1, "R"))).event, "vt_missing_reserve"},
      {"raising a reserve created by an act", {changed(5, agent, reserve("r7", 7))},
       with(received(event(1, agent, statement(agent, f1_op1, "R"))).event,
            [](cc::Event& e) { content_of<cc::Statement>(e).reserve_id = "r7"; }),
       std::nullopt},
      {"superseding the author's own", {first}, supersede(4, agent, f1_op1, {uuid(1)}), std::nullopt},
      {"superseding an act that does not exist", {first}, supersede(4, agent, f1_op1, {uuid(1), uuid(99)}),
       "vt_missing_dependency"},
      {"superseding a withdrawal", {first, withdrawal}, supersede(4, agent, f1_op1, {uuid(3)}), "vt_not_statement"},
      {"superseding another author's", {others}, supersede(4, agent, f1_op1, {uuid(2)}),
       "vt_cannot_replace_other_signer"},
      {"superseding one on another target", {first}, supersede(4, agent, f1_op2, {uuid(1)}),
       "vt_cannot_replace_other_signer"},
  });
}

// Whether statement 1 is retained depends on its company. Alone on its target it is, and its
// author cannot withdraw it; with other_agent's statement on the same target it is not, and the
// withdrawal passes. That is why the first row lists both acts and the retained row only one.
TEST(Authorize, Withdrawals) {
  const cc::Received first = stated(1, agent, f1_op1);
  const cc::Received others = stated(2, other_agent, f1_op1);
  // Sits alone on its target and is therefore retained. Its withdrawal is refused even though the
  // manager wrote it and as_manager is true, so the manager's standing does not open this path.
  const cc::Received own_manager = stated(5, manager, f1_op2);
  expect_cases({
      {"of the author's own, not retained", {first, others}, withdraw(3, agent, 1), std::nullopt},
      {"of an act that does not exist", {first}, withdraw(3, agent, 99), "vt_missing_dependency"},
      {"of an assignment", {assigned(10, agent, "F1")}, withdraw(3, agent, 10), "vt_not_statement"},
      {"of another author's", {first, others}, withdraw(3, agent, 2), "vt_cannot_withdraw_other_signer"},
      {"of a retained statement, by its author", {first}, withdraw(3, agent, 1), "vt_retained_requires_manager"},
      {"of the VT manager's own retained statement", {own_manager}, withdraw(3, manager, 5),
       "vt_retained_requires_manager", true},
  });
}

// The candidates must match the statements in play on the target, whatever their order: with 1 and
// 2 known, {2, 1} passes and {1} gives vt_candidates_changed. A replaced act must exist, be a
// decision and concern the same target; otherwise the row expects vt_missing_dependency in the
// first case and vt_wrong_decision in the other two.
TEST(Authorize, Decisions) {
  const cc::Received first = stated(1, agent, f1_op1);
  const cc::Received others = stated(2, other_agent, f1_op1);
  const std::vector<cc::Received> two{first, others};
  // Left non-const because its definition is overwritten on the next line. It remains a candidate
  // that a decision must list, but it may only be set aside: retaining uuid(6) asks for
  // revalidation, while retaining nothing passes.
  cc::Received stale = stated(6, other_agent, f1_op1);
  std::get<cc::Statement>(stale.event.action.content).definition = std::string(64, 'b');
  expect_cases({
      {"retaining one of two", two, decided(3, f1_op1, {uuid(1), uuid(2)}, uuid(1)).event, std::nullopt, true},
      {"candidates in another order", two, decided(3, f1_op1, {uuid(2), uuid(1)}, uuid(2)).event, std::nullopt, true},
      {"by an agent", two, with(decided(3, f1_op1, {uuid(1), uuid(2)}, uuid(1)).event,
                                [](cc::Event& e) { e.actor = agent; }),
       "vt_manager_required"},
      {"on a target without point", two, decided(3, f1_op2, {uuid(1)}, uuid(1)).event, "vt_missing_point", true},
      {"a candidate fewer", two, decided(3, f1_op1, {uuid(1)}, uuid(1)).event, "vt_candidates_changed", true},
      {"another definition", two, with(decided(3, f1_op1, {uuid(1), uuid(2)}, uuid(1)).event, [](cc::Event& e) {
         // Clears the definition held by the decision, so it no longer matches that of the point,
         // although target and candidates are still right.
         content_of<cc::Decide>(e).definition.reset();
       }),
       "vt_definition_changed", true},
      {"replacing an act that does not exist", two, decided(3, f1_op1, {uuid(1), uuid(2)}, uuid(1), {uuid(99)}).event,
       "vt_missing_dependency", true},
      {"replacing a statement", two, decided(3, f1_op1, {uuid(1), uuid(2)}, uuid(1), {uuid(1)}).event,
       "vt_wrong_decision", true},
      {"replacing a decision on another target", {first, others, stated(7, agent, f1_op2), decided(8, f1_op2, {uuid(7)}, uuid(7))},
       decided(3, f1_op1, {uuid(1), uuid(2)}, uuid(1), {uuid(8)}).event, "vt_wrong_decision", true},
      {"replacing an earlier decision", {first, others, decided(8, f1_op1, {uuid(1), uuid(2)}, uuid(2))},
       decided(3, f1_op1, {uuid(1), uuid(2)}, uuid(1), {uuid(8)}).event, std::nullopt, true},
      {"retaining a late statement", {first, late(others)}, decided(3, f1_op1, {uuid(1), uuid(2)}, uuid(2)).event,
       "vt_revalidation_required", true},
      {"retaining a statement of an old definition", {first, stale},
       decided(3, f1_op1, {uuid(1), uuid(6)}, uuid(6)).event, "vt_revalidation_required", true},
      {"setting a stale statement aside", {first, stale}, decided(3, f1_op1, {uuid(1), uuid(6)}, std::nullopt).event,
       std::nullopt, true},
  });
}

// An assignment may replace another only when both cover exactly the same share. All of F2 cannot
// replace F2 with I1, nor can F2 replace F1, but F2 with I1 may pass from other_agent to agent.
// Naming an installation on F1 is refused with the same code as naming an unknown one on F2.
TEST(Authorize, Assignments) {
  expect_cases({
      {"a whole fiche", {}, assigned(10, agent, "F1").event, std::nullopt, true},
      {"by an agent", {}, with(assigned(10, agent, "F1").event, [](cc::Event& e) { e.actor = agent; }),
       "vt_manager_required"},
      {"a fiche the notebook lacks", {}, assigned(10, agent, "F9").event, "vt_missing_sheet", true},
      {"an installation the fiche lacks", {}, assigned(10, agent, "F2", "I9").event, "vt_missing_installation", true},
      {"an installation of a unit fiche", {}, assigned(10, agent, "F1", "I1").event, "vt_missing_installation", true},
      {"replacing an act that does not exist", {}, assigned(10, agent, "F2", "I1", {uuid(99)}).event,
       "vt_missing_dependency", true},
      {"replacing a statement", {stated(1, agent, f1_op1)}, assigned(10, agent, "F1", std::nullopt, {uuid(1)}).event,
       "vt_wrong_assignment", true},
      {"a whole fiche replacing one installation of it", {assigned(9, agent, "F2", "I1")},
       assigned(10, agent, "F2", std::nullopt, {uuid(9)}).event, "vt_wrong_assignment", true},
      {"replacing a share of another fiche", {assigned(9, agent, "F1")},
       assigned(10, agent, "F2", std::nullopt, {uuid(9)}).event, "vt_wrong_assignment", true},
      {"replacing the same share of another agent", {assigned(9, other_agent, "F2", "I1")},
       assigned(10, agent, "F2", "I1", {uuid(9)}).event, std::nullopt, true},
  });
}

// A transmission must list exactly the assignee's statements within the share. With this history
// that is {1, 2} in any order: 3 lies on another fiche and 4 has another author. An unknown
// assignment 99 gives vt_missing_dependency when transmitted but vt_assignment_changed when taken
// over.
TEST(Authorize, TransmissionsAndTakeOvers) {
  const cc::Received share = assigned(10, agent, "F1");
  const cc::Received first = stated(1, agent, f1_op1);
  // Supersedes statement 1, yet 1 must still be listed: sending {2} alone is expected to be
  // incomplete.
  const cc::Received second = received(supersede(2, agent, f1_op1, {uuid(1)}));
  const cc::Received outside = stated(3, agent, f2_i1_g1);
  const cc::Received others = stated(4, other_agent, f1_op2);
  const std::vector<cc::Received> history{share, first, second, outside, others};
  expect_cases({
      {"every statement of the share", history, transmit(20, agent, 10, {uuid(2), uuid(1)}), std::nullopt},
      {"an assignment that does not exist", history, transmit(20, agent, 99, {}), "vt_missing_dependency"},
      {"a statement as the assignment", history, transmit(20, agent, 1, {}), "vt_wrong_assignment"},
      {"by another than the assignee", history, transmit(20, other_agent, 10, {uuid(4)}), "vt_not_assignee"},
      {"of a replaced assignment", {share, assigned(11, agent, "F1", std::nullopt, {uuid(10)})},
       transmit(20, agent, 10, {}), "vt_assignment_changed"},
      {"naming an act that does not exist", history, transmit(20, agent, 10, {uuid(1), uuid(2), uuid(99)}),
       "vt_missing_dependency"},
      {"leaving out a superseded statement", history, transmit(20, agent, 10, {uuid(2)}),
       "vt_transmission_incomplete"},
      {"adding a statement outside the share", history, transmit(20, agent, 10, {uuid(1), uuid(2), uuid(3)}),
       "vt_transmission_incomplete"},
      {"empty when nothing was stated", {share, outside}, transmit(20, agent, 10, {}), std::nullopt},
      {"empty after statements", history, transmit(20, agent, 10, {}), "vt_transmission_incomplete"},
      {"a late statement counts", {share, first, late(stated(5, agent, f1_op2))}, transmit(20, agent, 10, {uuid(1)}),
       "vt_transmission_incomplete"},
      {"taken over in full", history, take_over(20, 10, {uuid(1), uuid(2)}), std::nullopt, true},
      {"taken over by an agent", history, with(take_over(20, 10, {uuid(1), uuid(2)}), [](cc::Event& e) {
         e.actor = other_agent;
       }),
       "vt_manager_required"},
      {"taking over an assignment that does not exist", history, take_over(20, 99, {}), "vt_assignment_changed", true},
      {"taking over a late assignment", {late(share)}, take_over(20, 10, {}), "vt_assignment_changed", true},
      {"taken over in part", history, take_over(20, 10, {uuid(1)}), "vt_transmission_incomplete", true},
  });
}

// Builds the bare event to be judged, whereas the fixture's changed gives a received act for the
// known list. The defaults describe an ordinary change: no parents, no deletion and no reason.
cc::Event change(std::uint16_t id, const std::string& by, cv::Reserve reserve, std::vector<common::Uuid> parents = {},
                 bool deleted = false, std::string reason = "") {
  return event(id, by, cc::ReserveChange{std::move(reserve), std::move(parents), deleted, std::move(reason)});
}

// Returns a copy because the notebook it reads from is a temporary that ends with the statement.
// The index is not checked and must be below the number of reserves in the fixture's notebook.
cv::Reserve stored_reserve(std::size_t index) { return notebook().reserves[index]; }

// Replaces the lift and keeps the other fields, so a row can change the lift alone or, starting
// from observed, the lift along with the observations. A closed notebook accepts the first and
// refuses the second.
cv::Reserve with_lift(cv::Reserve reserve, cv::Lift lift) {
  reserve.lift = std::move(lift);
  return reserve;
}

// Much of this table fixes which rule answers first on a closed notebook. A deletion by an agent
// gives vt_manager_required, one of a raised reserve gives vt_reserve_referenced, and only the
// deletion that breaks neither rule gives vt_closed. A badly signed lift is likewise reported as
// such and not as vt_closed.
TEST(Authorize, ReserveChanges) {
  // This change and the next touch the same reserve and name no parent, so neither follows the
  // other and r1 has two heads. Naming both as parents resolves the fork, which takes a manager
  // and a reason that is not blank.
  const cc::Received fork_a = changed(1, agent, reserve("r1", 3, "a"));
  const cc::Received fork_b = changed(2, other_agent, reserve("r1", 3, "b"));
  // Fills the notebook with s1 to s600, right at the limit. Changing s600 adds nothing and passes,
  // adding r9 would make 601 and is refused, and adding r9 already deleted passes because it does
  // not raise the count.
  const auto six_hundred = [](cv::CahierVt& n) {
    n.reserves.clear();
    for (std::uint32_t i = 1; i <= 600; ++i) n.reserves.push_back(reserve("s" + std::to_string(i), i));
  };
  // The variants below each spoil one field of this valid lift, so a refusal can be traced to that
  // field.
  cv::Lift agents_lift = lift(agent);
  cv::Lift bad_date = agents_lift;
  bad_date.date = "04/03/2025";
  cv::Lift no_date = agents_lift;
  // An empty date gets through the act's own check, unlike the badly written one above, and is
  // refused later by the rule on lift signatures.
  no_date.date.clear();
  cv::Lift blank_visa = agents_lift;
  blank_visa.visa = " ";
  cv::Lift blank_name = agents_lift;
  blank_name.signed_name = "";
  // Differs from the stored reserve in its observations alone. It serves as the plain change that
  // is neither a lift nor a new reserve.
  cv::Reserve observed = stored_reserve(0);
  observed.observations = "Vu";
  // Keeps the lift already stored while changing the observations. An agent may send it back,
  // since the signature rule concerns a lift that changes and not one carried along unchanged.
  cv::Reserve lifted_observed = stored_reserve(1);
  lifted_observed.observations = "Vu";
  // While this statement is known, the reserve it raises cannot be deleted, even by the manager.
  const cc::Received raising = received(event(5, agent, statement(agent, f1_op1, "R")));
  expect_cases({
      {"a new reserve", {}, change(10, agent, reserve("r9", 9)), std::nullopt},
      {"a parent that does not exist", {}, change(10, agent, observed, {uuid(99)}), "vt_missing_dependency"},
      {"a statement as parent", {stated(1, agent, f1_op1)}, change(10, agent, observed, {uuid(1)}), "vt_wrong_reserve"},
      {"a change of another reserve as parent", {changed(1, agent, reserve("r7", 7))},
       change(10, agent, observed, {uuid(1)}), "vt_wrong_reserve"},
      {"the 600th reserve changed", {}, change(10, agent, reserve("s600", 600, "neuf")), std::nullopt, false,
       six_hundred},
      {"a 601st reserve", {}, change(10, agent, reserve("r9", 601)), "vt_reserve_limit", false, six_hundred},
      {"a 601st reserve deleted at once", {}, change(10, manager, reserve("r9", 601), {}, true), std::nullopt, true,
       six_hundred},
      {"resolving a fork, by an agent", {fork_a, fork_b}, change(10, agent, reserve("r1", 3, "b"), {uuid(1), uuid(2)}),
       "vt_manager_required"},
      {"resolving a fork without reason", {fork_a, fork_b},
       change(10, manager, reserve("r1", 3, "b"), {uuid(1), uuid(2)}, false, " "), "vt_decision_reason_required", true},
      {"resolving a fork", {fork_a, fork_b},
       change(10, manager, reserve("r1", 3, "b"), {uuid(1), uuid(2)}, false, "Version de terrain"), std::nullopt, true},
      {"a deletion by an agent", {}, change(10, agent, observed, {}, true), "vt_manager_required"},
      {"a deletion of a raised reserve", {raising}, change(10, manager, observed, {}, true), "vt_reserve_referenced",
       true},
      {"a deletion", {}, change(10, manager, observed, {}, true), std::nullopt, true},
      {"a deletion of a raised reserve on a closed notebook", {raising}, change(10, manager, observed, {}, true),
       "vt_reserve_referenced", true, closed},
      {"a deletion on a closed notebook", {}, change(10, manager, observed, {}, true), "vt_closed", true, closed},
      {"a deletion by an agent on a closed notebook", {}, change(10, agent, observed, {}, true), "vt_manager_required",
       false, closed},
      {"observations changed on a closed notebook", {}, change(10, agent, observed), "vt_closed", false, closed},
      {"a new reserve on a closed notebook", {}, change(10, agent, reserve("r9", 9)), "vt_closed", false, closed},
      {"a lift signed by the actor on a closed notebook", {}, change(10, agent, with_lift(stored_reserve(0), agents_lift)),
       std::nullopt, false, closed},
      // The act's own check refuses the date first.
      {"a lift with the date 04/03/2025", {}, change(10, agent, with_lift(stored_reserve(0), bad_date)),
       "vt_invalid_act", false, closed},
      {"a lift without date", {}, change(10, agent, with_lift(stored_reserve(0), no_date)),
       "vt_invalid_lift_signature", false, closed},
      {"a lift signed by another account", {}, change(10, agent, with_lift(stored_reserve(0), lift(manager))),
       "vt_invalid_lift_signature", false, closed},
      {"a lift with a blank visa", {}, change(10, agent, with_lift(stored_reserve(0), blank_visa)),
       "vt_invalid_lift_signature"},
      {"a lift without signer name", {}, change(10, agent, with_lift(stored_reserve(0), blank_name)),
       "vt_invalid_lift_signature"},
      {"a lift and other changes on a closed notebook", {}, change(10, agent, with_lift(observed, agents_lift)),
       "vt_closed", false, closed},
      {"an unchanged reserve on a closed notebook", {}, change(10, agent, stored_reserve(0)), "vt_closed", false, closed},
      {"a lift taken back by an agent", {}, change(10, agent, reserve("r2", 5, "Plaque absente")),
       "vt_manager_required"},
      {"a lift taken back by the VT manager", {}, change(10, manager, reserve("r2", 5, "Plaque absente")), std::nullopt,
       true},
      {"another's lift sent back unchanged", {}, change(10, agent, lifted_observed), std::nullopt},
      {"the lift of a head sent back", {changed(1, manager, with_lift(reserve("r1", 3), lift(manager)))},
       change(10, agent, with_lift(observed, lift(manager)), {uuid(1)}), std::nullopt},
  });
}

// The value 3 stands for neither the manager nor the administrator, as both are expected to
// manage, so a nonzero standing is not enough in itself.
TEST(Authorize, TheStandingsThatManage) {
  EXPECT_FALSE(cc::manages(cv::authority::agent));
  EXPECT_TRUE(cc::manages(cv::authority::manager));
  EXPECT_TRUE(cc::manages(cv::authority::administrator));
  EXPECT_FALSE(cc::manages(3));
}

// No time is measured here: the expectations check the answers, and a walk that grew out of hand
// over these lists would show as a test that does not finish in reasonable time.
TEST(Authorize, HostileListsEndQuickly) {
  const std::vector<common::Uuid> many = ten_thousand_ids();
  std::vector<cc::Received> known = tangled_reserve_changes(50);
  // Gives the known history a decision that uses the long list twice, as its candidates and as the
  // decisions it replaces, on top of the fifty tangled reserve changes.
  known.push_back(decided(20000, f1_op1, many, uuid(1), many));
  EXPECT_EQ(cc::authorize(notebook(), known, change(20001, agent, reserve("r1", 3, "x"), many), agent, false),
            "vt_missing_dependency");
  // The same change with one existing parent passes, so the refusal above comes from ids in the
  // long list that match no known act.
  EXPECT_EQ(cc::authorize(notebook(), known, change(20001, agent, reserve("r1", 3, "x"), {uuid(1)}), agent, false),
            std::nullopt);
  // Act 1 is no assignment, and that is expected to be reported before the long list is looked at;
  // its unknown ids would otherwise give vt_missing_dependency.
  EXPECT_EQ(cc::authorize(notebook(), known, transmit(20001, agent, 1, many), agent, false), "vt_wrong_assignment");
}

}  // namespace cahier_collaboration_authorization_test
