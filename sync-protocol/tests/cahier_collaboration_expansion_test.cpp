// Expansion of activations into implied statements, point states with their
// review reasons, assignments in force and reserve heads, over the small
// notebook of collaboration_fixture.hpp; and the hostile lists (cycles among
// parents, ids naming no act, repeated ids) that must neither fail nor loop.
#include "collaboration_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace cahier_collaboration_expansion_test {

using namespace collaboration_fixture;

// An activation whose snapshot is the fixture's notebook with `fill` applied.
cc::Received activation(std::uint16_t id, const std::function<void(cv::CahierVt&)>& fill) {
  // `fill` works on a copy made for the snapshot. The notebook a test later passes to points() is
  // a separate one, so the pointings filled in here reach it only as implied statements.
  cv::CahierVt snapshot = notebook();
  fill(snapshot);
  return received(event(id, manager, cc::Start{cc::Boxed<cv::CahierVt>(std::move(snapshot))}));
}

// The reference points into the act, so the act must outlive it; std::get throws if the act holds
// something other than a statement.
const cc::Statement& statement_of(const cc::Received& act) { return std::get<cc::Statement>(act.event.action.content); }

// Takes the pointers returned by active_assignments and reserve_heads and copies out the ids,
// keeping their order, so that tests can compare plain values.
std::vector<common::Uuid> ids_of(const std::vector<const cc::Received*>& acts) {
  std::vector<common::Uuid> out;
  for (const cc::Received* act : acts) out.push_back(act->event.id);
  return out;
}

TEST(ImpliedId, FirstSixteenBytesOfTheDigestOfTheCompactArray) {
  // Digests computed with python3's hashlib over the texts json.dumps writes.
  EXPECT_EQ(cc::implied_id(uuid(1), f1_op1).to_string(), "5880f1a9-4da8-d55f-b98d-5ed57a4fbd9d");
  // Quote, line break and "é" have to be written in the digested text exactly as in the expected
  // one. Another way of escaping any of them gives another digest, and so another id for the same
  // target.
  EXPECT_EQ(cc::implied_id(uuid(1), {"F\"2", "I\n1", "\u00e9"}).to_string(), "d572d849-c3ab-7098-43db-36773ec47dee");
  // The activation's id is part of the digest, so the same point pointed in two activations yields
  // two statements and not one.
  EXPECT_NE(cc::implied_id(uuid(1), f1_op1), cc::implied_id(uuid(2), f1_op1));
}

TEST(Expand, AListWithoutActivationIsCopied) {
  const std::vector<cc::Received> acts{stated(1, agent, f1_op1), changed(2, agent, reserve("r9", 9))};
  EXPECT_EQ(cc::expand(acts), acts);
  // Expanding twice must give the same list, because a caller may pass acts that were already
  // expanded.
  EXPECT_EQ(cc::expand(cc::expand(acts)), acts);
  EXPECT_TRUE(cc::expand({}).empty());
}

TEST(Expand, PointingsOfTheSnapshotBecomeStatements) {
  // The snapshot mixes both places where pointings live: records, which carry their own name and
  // signature fields, and cells of an installation, which hold a value and borrow the rest from
  // their row.
  const cc::Received start = activation(1, [](cv::CahierVt& n) {
    n.fiches[0].records["op2"] = cv::Record{};  // value and measure empty: no statement
    n.fiches[0].records["op1"] = pointing(agent);
    n.fiches[0].records["op3"] = cv::Record{"", "", "", "", "12,4 V"};  // a measure alone counts
    cv::Installation& row = n.fiches[1].installations[0];
    // The cells are given as g2 then g1, while the targets below expect g1 first, so the order of
    // the result does not depend on how they were listed here.
    row.cells = {{"g2", "NA"}, {"g1", "C"}};
    row.name = "DURAND";
    row.date = "2025-03-02";
    row.visa = "PDU";
    row.signed_by = agent;
    row.signed_name = "Paul DURAND";
    row.signed_at = "2025-03-02T08:00:00Z";
    // Only g1 is marked as lifted. The checks at the end expect 3 on the statement for g1 and
    // nothing on g2, so the mark belongs to a cell even though name and visa belong to the row.
    row.lifted["g1"] = 3;
    // Images are looked up by visa: the key "PDU" is the row's visa, and the statement for g1
    // carries this image as its signature.
    n.signatures["PDU"] = "data:image/png;base64,AAAA";
  });
  const std::vector<cc::Received> expanded = cc::expand({start});
  // One activation plus four statements: op1 and op3 from the records, g1 and g2 from the cells.
  // The empty record of op2 yields none. ASSERT is needed because the lines below index up to 4.
  ASSERT_EQ(expanded.size(), 5u);
  EXPECT_EQ(expanded[0], start);
  const std::vector<cc::Target> targets{f1_op1, {"F1", "", "op3"}, f2_i1_g1, {"F2", "I1", "g2"}};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // Index 0 holds the activation itself, hence the shift by one: targets[0] corresponds to
    // expanded[1].
    const cc::Received& implied = expanded[i + 1];
    const cc::Statement& s = statement_of(implied);
    EXPECT_EQ(s.target, targets[i]);
    EXPECT_EQ(implied.event.id, cc::implied_id(uuid(1), targets[i]));
    // The actor is the one who activated, even where the pointing itself names the agent as its
    // signer. Notebook and time of act are taken from the activation too.
    EXPECT_EQ(implied.event.actor, manager);
    EXPECT_EQ(implied.event.cahier_id, cahier);
    EXPECT_EQ(implied.event.at, start.event.at);
    EXPECT_FALSE(implied.late);
    EXPECT_FALSE(implied.reserve_number);
    // The definition is the one of the fixture's notebook, since `fill` did not touch any
    // operation. value() throws if the target names no operation, which would end the test there.
    EXPECT_EQ(s.definition, cc::definition(notebook(), targets[i]).value());
    EXPECT_TRUE(s.supersedes.empty());
    // Targets 2 and 3 are cells and take their signature from the row; 0 and 1 are records with
    // their own and are not marked.
    EXPECT_EQ(s.inherited_column_signature, i >= 2) << i;
  }
  EXPECT_EQ(statement_of(expanded[1]).pointing, pointing(agent));
  EXPECT_FALSE(statement_of(expanded[1]).signature);
  const cc::Statement& cell = statement_of(expanded[3]);
  EXPECT_EQ(cell.pointing, (cv::Record{"C", "DURAND", "2025-03-02", "PDU", "", agent, "Paul DURAND",
                                       "2025-03-02T08:00:00Z", 3}));
  EXPECT_EQ(cell.signature, "data:image/png;base64,AAAA");
  EXPECT_FALSE(statement_of(expanded[4]).pointing.lifted_reserve);
  // The implied ids are now in the list, so a second pass finds them present and adds nothing.
  EXPECT_EQ(cc::expand(expanded), expanded);
}

TEST(Expand, ReserveMarksOfTheSnapshot) {
  struct Case {
    const char* value;
    const char* expected_value;
    std::optional<std::string> reserve_id;
  };
  // What follows the R is read as a number and looked up among the notebook's reserves: 3 belongs
  // to r1 and 5 to r2, and "R+3" and "R03" also read as 3. On success the value becomes a bare "R"
  // with the reserve's id. A number no reserve has, such as 4, leaves the mark as it was. So does
  // 4294967296, which is 2 to the power 32 and must not wrap round to a small number.
  const Case cases[] = {
      {"R3", "R", "r1"},  {"R+3", "R", "r1"},         {"R03", "R", "r1"},   {"R5", "R", "r2"},
      {"R4", "R4", {}},   {"R", "R", {}},             {"R-1", "R-1", {}},   {"R99999999999", "R99999999999", {}},
      {"r3", "r3", {}},   {"R+", "R+", {}},           {" R3", " R3", {}},  {"R4294967296", "R4294967296", {}},
  };
  for (const Case& c : cases) {
    // The second installation of the second fiche is F2 / I2, so the mark lands on f2_i2_g1. It is
    // the only pointing of the snapshot, which gives the two entries checked below.
    const cc::Received start = activation(1, [&](cv::CahierVt& n) { n.fiches[1].installations[1].cells["g1"] = c.value; });
    const std::vector<cc::Received> expanded = cc::expand({start});
    ASSERT_EQ(expanded.size(), 2u) << c.value;
    const cc::Statement& s = statement_of(expanded[1]);
    EXPECT_EQ(s.target, f2_i2_g1);
    EXPECT_EQ(s.pointing.value, c.expected_value) << c.value;
    EXPECT_EQ(s.reserve_id, c.reserve_id) << c.value;
    EXPECT_TRUE(s.inherited_column_signature);
  }
}

TEST(Expand, ImpliedIdsAlreadyPresentAreSkipped) {
  const auto fill = [](cv::CahierVt& n) {
    n.fiches[0].records["op1"] = pointing(agent);
    n.fiches[0].records["op2"] = pointing(agent);
  };
  cc::Received taken = stated(7, agent, f1_op2);
  // This statement is about op2 but bears the id implied for op1. Expansion skips op1 and still
  // adds op2, so the decision rests on the id alone and not on the target.
  taken.event.id = cc::implied_id(uuid(1), f1_op1);
  // `taken` stands after the first activation and still prevents the implied statement, so the ids
  // of the whole list must be known before anything is added. The new statements follow the three
  // given acts, which is why the checks start at index 3.
  const std::vector<cc::Received> expanded = cc::expand({activation(1, fill), taken, activation(2, fill)});
  ASSERT_EQ(expanded.size(), 6u);  // op2 of the first, op1 and op2 of the second
  EXPECT_EQ(expanded[3].event.id, cc::implied_id(uuid(1), f1_op2));
  EXPECT_EQ(expanded[4].event.id, cc::implied_id(uuid(2), f1_op1));
  EXPECT_EQ(expanded[5].event.id, cc::implied_id(uuid(2), f1_op2));
  // The same activation twice implies its statements once.
  EXPECT_EQ(cc::expand({activation(1, fill), activation(1, fill)}).size(), 4u);
}

// Point states ------------------------------------------------------------

struct PointCase {
  // One situation on f1_op1 and the state expected from it. An empty `retained` has two meanings
  // told apart by `reason`: with a reason the point awaits review, without one a decision has set
  // the candidates aside.
  const char* what;
  std::vector<cc::Received> acts;
  std::function<void(cv::CahierVt&)> change_notebook;
  std::vector<common::Uuid> candidates;
  std::optional<common::Uuid> retained;
  std::optional<std::string> reason;
};

// The change receives both statement and event, because some rules compare the two, such as signer
// and actor. The result is not passed through valid(): points() has to settle acts that the check
// would refuse.
cc::Received broken(std::uint16_t id, const std::function<void(cc::Statement&, cc::Event&)>& change) {
  cc::Received act = stated(id, agent, f1_op1);
  change(std::get<cc::Statement>(act.event.action.content), act.event);
  return act;
}

cc::Received withdrawn(std::uint16_t id, std::uint16_t statement, bool late = false) {
  return received(event(id, agent, cc::Withdraw{uuid(statement), "Erreur"}), late);
}

TEST(Points, EachRowOfTheSettlement) {
  const auto nothing = [](cv::CahierVt&) {};
  constexpr auto none = std::nullopt;
  const std::string several = "Plusieurs constats signés : décision du responsable nécessaire";
  const std::string revalidate = "Opération modifiée : à revalider";
  cc::Received superseding = stated(2, agent, f1_op1);
  std::get<cc::Statement>(superseding.event.action.content).supersedes = {uuid(1)};
  // Differs from the act above only in being late. The first version removes statement 1 from the
  // candidates; this one leaves it there and becomes a candidate itself.
  cc::Received late_superseding = superseding;
  late_superseding.late = true;
  // Where several reasons apply, the rows show which one wins: a late candidate comes before
  // several statements, and so does a changed definition. A decision counts only while it covers
  // the current candidates: one made on {1} no longer settles the point once statement 2 arrives.
  // Two decisions in force are in conflict even when they retain the same statement. Candidates
  // come out sorted by id, whatever the order of the acts.
  const std::vector<PointCase> cases = {
      {"one statement that holds", {stated(1, agent, f1_op1)}, nothing, {uuid(1)}, uuid(1), none},
      {"two statements of two agents", {stated(2, agent, f1_op1), stated(1, other_agent, f1_op1)}, nothing,
       {uuid(1), uuid(2)}, none, several},
      {"a statement superseded", {stated(1, agent, f1_op1), superseding}, nothing, {uuid(2)}, uuid(2), none},
      {"superseded by a late statement", {stated(1, agent, f1_op1), late_superseding}, nothing, {uuid(1), uuid(2)},
       none, "Saisie reçue après clôture"},
      {"withdrawn", {stated(1, agent, f1_op1), stated(2, other_agent, f1_op1), withdrawn(3, 1)}, nothing, {uuid(2)},
       uuid(2), none},
      {"a late withdrawal withdraws nothing", {stated(1, agent, f1_op1), withdrawn(3, 1, true)}, nothing, {uuid(1)},
       uuid(1), none},
      {"a late candidate", {stated(1, agent, f1_op1, true)}, nothing, {uuid(1)}, none, "Saisie reçue après clôture"},
      {"signed by another account", {broken(1, [](cc::Statement& s, cc::Event&) { s.pointing.signed_by = manager; })},
       nothing, {uuid(1)}, none, revalidate},
      {"a blank visa on C", {broken(1, [](cc::Statement& s, cc::Event&) { s.pointing.visa = " \u00a0"; })}, nothing,
       {uuid(1)}, none, revalidate},
      {"a blank visa on NA holds",
       {broken(1, [](cc::Statement& s, cc::Event&) { s.pointing = cv::Record{"NA", "", "", "", "", agent, "Paul", ""}; })},
       nothing, {uuid(1)}, uuid(1), none},
      {"an empty date", {broken(1, [](cc::Statement& s, cc::Event&) { s.pointing.date.clear(); })}, nothing,
       {uuid(1)}, none, revalidate},
      {"a blank signer name", {broken(1, [](cc::Statement& s, cc::Event&) { s.pointing.signed_name = " "; })},
       nothing, {uuid(1)}, none, revalidate},
      {"a time of act that does not read", {broken(1, [](cc::Statement&, cc::Event& e) { e.at = "2025-03-05"; })},
       nothing, {uuid(1)}, none, revalidate},
      {"an empty actor",
       {broken(1, [](cc::Statement& s, cc::Event& e) {
         // Actor and signer are emptied together so that they still agree. The statement then
         // fails because the actor is empty and not because the two differ.
         e.actor.clear();
         s.pointing.signed_by.clear();
       })},
       nothing, {uuid(1)}, none, revalidate},
      {"another definition", {broken(1, [](cc::Statement& s, cc::Event&) { s.definition = std::string(64, 'a'); })},
       nothing, {uuid(1)}, none, revalidate},
      {"the operation's label changed", {stated(1, agent, f1_op1)},
       [](cv::CahierVt& n) { n.fiches[0].sections[0].operations[0].label = "Autre"; }, {uuid(1)}, none, revalidate},
      {"the operation removed", {stated(1, agent, f1_op1)},
       [](cv::CahierVt& n) { n.fiches[0].sections[0].operations.erase(n.fiches[0].sections[0].operations.begin()); },
       {uuid(1)}, none, "Opération supprimée"},
      {"a decision retaining one of two", {stated(1, agent, f1_op1), stated(2, other_agent, f1_op1),
                                           decided(3, f1_op1, {uuid(2), uuid(1)}, uuid(2))},
       nothing, {uuid(1), uuid(2)}, uuid(2), none},
      {"a decision setting both aside", {stated(1, agent, f1_op1), stated(2, other_agent, f1_op1),
                                         decided(3, f1_op1, {uuid(1), uuid(2)}, std::nullopt)},
       nothing, {uuid(1), uuid(2)}, none, none},
      {"a decision overrides a late candidate", {stated(1, agent, f1_op1, true), decided(3, f1_op1, {uuid(1)}, uuid(1))},
       nothing, {uuid(1)}, uuid(1), none},
      {"a decision on the old definition no longer counts",
       {stated(1, agent, f1_op1), stated(2, other_agent, f1_op1), decided(3, f1_op1, {uuid(1), uuid(2)}, uuid(1))},
       [](cv::CahierVt& n) { n.fiches[0].sections[0].operations[0].tolerance = "± 5 %"; }, {uuid(1), uuid(2)}, none,
       revalidate},
      {"one decision in force keeps an operation removed settled",
       {stated(1, agent, f1_op1), [] {
          // The operation is removed in this row and so no longer has a definition. Clearing the
          // one in the decision keeps the two in agreement, and the decision stays in force;
          // statement 1 is retained where it would otherwise be reported as belonging to a removed
          // operation.
          cc::Received d = decided(3, f1_op1, {uuid(1)}, uuid(1));
          std::get<cc::Decide>(d.event.action.content).definition.reset();
          return d;
        }()},
       [](cv::CahierVt& n) { n.fiches[0].sections[0].operations.erase(n.fiches[0].sections[0].operations.begin()); },
       {uuid(1)}, uuid(1), none},
      {"a decision made before a new candidate",
       {stated(1, agent, f1_op1), decided(3, f1_op1, {uuid(1)}, uuid(1)), stated(2, other_agent, f1_op1)}, nothing,
       {uuid(1), uuid(2)}, none, several},
      {"two decisions in force retaining the same",
       {stated(1, agent, f1_op1), decided(3, f1_op1, {uuid(1)}, uuid(1)), decided(4, f1_op1, {uuid(1)}, uuid(1))},
       nothing, {uuid(1)}, none, "Décisions concurrentes du responsable"},
      {"a replaced decision",
       {stated(1, agent, f1_op1), stated(2, other_agent, f1_op1), decided(3, f1_op1, {uuid(1), uuid(2)}, uuid(1)),
        decided(4, f1_op1, {uuid(1), uuid(2)}, uuid(2), {uuid(3)})},
       nothing, {uuid(1), uuid(2)}, uuid(2), none},
  };
  for (const PointCase& c : cases) {
    cv::CahierVt current = notebook();
    // Changes the current notebook after the acts were built, so the statements keep the
    // definition they were signed on. This is how a row makes an operation change under an
    // existing statement.
    c.change_notebook(current);
    const std::vector<cc::PointState> states = cc::points(current, c.acts);
    // The next lines read states[0], so the test must stop here when no point is returned.
    ASSERT_EQ(states.size(), 1u) << c.what;
    EXPECT_EQ(states[0].target, f1_op1) << c.what;
    EXPECT_EQ(states[0].candidates, c.candidates) << c.what;
    EXPECT_EQ(states[0].retained, c.retained) << c.what;
    EXPECT_EQ(states[0].reason, c.reason) << c.what;
    // The flag and the reason must agree in every row: review is needed exactly when a reason is
    // given.
    EXPECT_EQ(states[0].needs_review, c.reason.has_value()) << c.what;
  }
}

TEST(Points, OnePerTargetInTargetOrderWithImpliedStatementsCompeting) {
  const cc::Received start = activation(9, [](cv::CahierVt& n) {
    n.fiches[0].records["op2"] = pointing(agent);
    n.fiches[1].installations[0].cells["g1"] = "C";
  });
  // Targets are listed out of order, with the activation in the middle. Three sent statements and
  // two implied ones make five, but two of them concern op2, which leaves four points.
  const std::vector<cc::Received> acts{stated(1, agent, f2_i2_g1), stated(2, agent, f1_op2), start,
                                       stated(3, agent, {"F1", "", "op1"})};
  const std::vector<cc::PointState> states = cc::points(notebook(), acts);
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[0].target, f1_op1);
  EXPECT_EQ(states[1].target, f1_op2);
  EXPECT_EQ(states[2].target, f2_i1_g1);
  EXPECT_EQ(states[3].target, f2_i2_g1);
  const common::Uuid implied = cc::implied_id(uuid(9), f1_op2);
  std::vector<common::Uuid> expected{uuid(2), implied};
  // The implied id is a digest, so its place relative to uuid(2) cannot be read from the code.
  // Sorting gives the ascending order in which points() lists candidates.
  std::ranges::sort(expected);
  EXPECT_EQ(states[1].candidates, expected);
  EXPECT_TRUE(states[1].needs_review);
  // The implied cell has no name or visa: it needs revalidating.
  EXPECT_EQ(states[2].reason, "Opération modifiée : à revalider");
  EXPECT_EQ(states[3].retained, uuid(1));
  EXPECT_TRUE(cc::points(notebook(), {}).empty());
}

TEST(ActiveAssignments, LateAssignmentsNeitherReplaceNorHold) {
  const std::vector<cc::Received> acts{
      assigned(1, agent, "F1"),
      assigned(2, agent, "F1", std::nullopt, {uuid(1)}, true),  // late: replaces nothing, never in force
      assigned(3, other_agent, "F2", "I1"),
      assigned(4, other_agent, "F2", "I1", {uuid(3)}),
      assigned(5, agent, "F2", std::nullopt, {uuid(77)}),  // names an absent act
  };
  // Act 1 stays because the act replacing it is late, act 3 gives way to act 4, and act 5 holds
  // although the id it replaces is not in the list.
  EXPECT_EQ(ids_of(cc::active_assignments(acts)), (std::vector<common::Uuid>{uuid(1), uuid(4), uuid(5)}));
  // The result points at the caller's own acts and not at copies, so the list must outlive it and
  // must not be resized in between.
  EXPECT_EQ(cc::active_assignments(acts)[0], &acts[0]);
}

TEST(ReserveHeads, ChainsForksAndHostileParents) {
  const std::vector<cc::Received> acts{
      changed(1, agent, reserve("r1", 3)),
      changed(2, agent, reserve("r1", 3, "a"), {uuid(1)}),
      changed(3, other_agent, reserve("r1", 3, "b"), {uuid(1)}),
      changed(4, agent, reserve("r7", 7)),
      changed(5, manager, reserve("r7", 7, "c"), {uuid(4), uuid(4), uuid(999)}),
      changed(6, agent, reserve("r8", 8), {uuid(7)}),  // a cycle between 6 and 7
      changed(7, agent, reserve("r8", 8), {uuid(6)}),
      changed(8, agent, reserve("r9", 9), {uuid(8)}),  // names itself
      changed(9, agent, reserve("r10", 10), {uuid(2)}),  // a parent of another reserve
  };
  // Both 2 and 3 name 1 as parent, so 1 is no longer a head and the fork leaves two. Act 9 also
  // names 2, but it concerns r10 and does not take 2 away from r1: parents count within one
  // reserve only.
  EXPECT_EQ(ids_of(cc::reserve_heads(acts, "r1")), (std::vector<common::Uuid>{uuid(2), uuid(3)}));
  // The repeated parent 4 and the absent 999 change nothing; 5 simply follows 4.
  EXPECT_EQ(ids_of(cc::reserve_heads(acts, "r7")), (std::vector<common::Uuid>{uuid(5)}));
  // Each act of the cycle is the other's parent, so neither is a head. The empty answer is the
  // expected one, and callers must cope with a reserve that has changes but no head.
  EXPECT_TRUE(cc::reserve_heads(acts, "r8").empty());
  EXPECT_TRUE(cc::reserve_heads(acts, "r9").empty());
  EXPECT_EQ(ids_of(cc::reserve_heads(acts, "r10")), (std::vector<common::Uuid>{uuid(9)}));
  EXPECT_TRUE(cc::reserve_heads(acts, "r2").empty());
  std::vector<cc::Received> resolved = acts;
  // A change naming both heads as its parents joins the fork again and becomes the single head.
  resolved.push_back(changed(10, manager, reserve("r1", 3, "b"), {uuid(2), uuid(3)}));
  EXPECT_EQ(ids_of(cc::reserve_heads(resolved, "r1")), (std::vector<common::Uuid>{uuid(10)}));
}

TEST(HostileLists, LongListsAndRepeatedIdsEndQuickly) {
  const std::vector<common::Uuid> many = ten_thousand_ids();
  std::vector<cc::Received> acts = tangled_reserve_changes(100);
  // The decision carries ten thousand candidates and as many acts to replace, and its number must
  // stay below 65536 to fit the 16-bit parameter.
  acts.push_back(decided(20000, f1_op1, many, uuid(1), many));
  cc::Received s = stated(20001, agent, f1_op1);
  std::get<cc::Statement>(s.event.action.content).supersedes = many;
  acts.push_back(s);
  // The same act is added twice, id included. Both copies remain candidates in the check below:
  // points() does not merge repeated ids, and the repeat must not upset it either.
  acts.push_back(s);
  EXPECT_TRUE(cc::reserve_heads(acts, "r1").empty());
  const std::vector<cc::PointState> states = cc::points(notebook(), acts);
  // The decision and the two statements concern the same target, so one point results however long
  // the lists are.
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].candidates, (std::vector<common::Uuid>{uuid(20001), uuid(20001)}));
}

}  // namespace cahier_collaboration_expansion_test
