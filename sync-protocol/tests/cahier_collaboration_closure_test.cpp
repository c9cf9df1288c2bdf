// Closure issues with their French lines in their order, the legacy pointing
// check of a save, and the activation snapshot check, over the small notebook
// of collaboration_fixture.hpp.
#include "collaboration_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace cahier_collaboration_closure_test {

using namespace collaboration_fixture;

using Lines = std::vector<std::string>;

// `assignment` is the number of the assignment act being closed, and `statements` are the ids the
// agent hands over with it. A share counts as transmitted only when that list covers what the
// agent stated in it, so tests leave ids out on purpose.
cc::Received transmitted(std::uint16_t id, const std::string& by, std::uint16_t assignment,
                         std::vector<common::Uuid> statements, bool late = false) {
  return received(event(id, by, cc::Transmit{uuid(assignment), std::move(statements)}), late);
}

TEST(ClosureIssues, EachGroupAndItsLines) {
  // The lines are compared as a whole, so their order and repeats count as much as their wording.
  struct Case {
    const char* what;
    std::vector<cc::Received> acts;
    Lines expected;
  };
  // A statement falls in a share when agent and fiche agree and the share names either no
  // installation or the same one: a share of F2 covers I1, but a share of F2 / I1 leaves a
  // statement on I2 without a share. Of the two overlapping shares of F2, each yields the line on
  // conflict and not the one on missing transmission. In the last row the acts are given out of
  // order, yet "ra" comes before "rz" and Luc before Paul.
  const std::vector<Case> cases = {
      {"no act", {}, {}},
      {"two statements that hold, by two agents, in their shares",
       {assigned(10, agent, "F1"), assigned(11, other_agent, "F1"), stated(1, agent, f1_op1),
        stated(2, other_agent, f1_op1), transmitted(12, agent, 10, {uuid(1)}),
        transmitted(13, other_agent, 11, {uuid(2)})},
       {"F1 / op1 : Plusieurs constats signés : décision du responsable nécessaire"}},
      {"the installation is not named",
       {assigned(10, agent, "F2"), assigned(11, other_agent, "F2"), stated(1, agent, f2_i1_g1),
        stated(2, other_agent, f2_i1_g1), transmitted(12, agent, 10, {uuid(1)}),
        transmitted(13, other_agent, 11, {uuid(2)})},
       {"F2 / g1 : Plusieurs constats signés : décision du responsable nécessaire"}},
      {"statements without a share, one line per fiche and name",
       {stated(1, agent, f1_op1), stated(2, agent, f1_op2), stated(3, other_agent, f2_i1_g1)},
       {"F1 : attribuer un lot à Paul DURAND pour recevoir sa transmission",
        "F2 : attribuer un lot à Luc PETIT pour recevoir sa transmission"}},
      {"a share of another installation",
       {assigned(10, agent, "F2", "I1"), stated(1, agent, f2_i2_g1), transmitted(12, agent, 10, {})},
       {"F2 : attribuer un lot à Paul DURAND pour recevoir sa transmission"}},
      {"a share of another agent",
       {assigned(10, other_agent, "F1"), stated(1, agent, f1_op1), transmitted(12, other_agent, 10, {})},
       {"F1 : attribuer un lot à Paul DURAND pour recevoir sa transmission"}},
      {"a share transmitted empty", {assigned(10, agent, "F1"), transmitted(12, agent, 10, {})}, {}},
      {"a share never transmitted", {assigned(10, agent, "F1")}, {"F1 : travail de Paul DURAND non transmis"}},
      {"one more statement after the transmission",
       {assigned(10, agent, "F1"), stated(1, agent, f1_op1), transmitted(12, agent, 10, {uuid(1)}),
        stated(2, agent, f1_op2)},
       {"F1 : travail de Paul DURAND non transmis"}},
      {"a superseded statement still counts",
       {assigned(10, agent, "F1"), stated(1, agent, f1_op1), [] {
          // The second statement supersedes the first, which removes the first from the point's
          // candidates. It remains part of the agent's work all the same, so a transmission naming
          // only uuid(2) is incomplete.
          cc::Received s = stated(2, agent, f1_op1);
          std::get<cc::Statement>(s.event.action.content).supersedes = {uuid(1)};
          return s;
        }(),
        transmitted(12, agent, 10, {uuid(2)})},
       {"F1 : travail de Paul DURAND non transmis"}},
      {"a late transmission does not count",
       {assigned(10, agent, "F1"), stated(1, agent, f1_op1), transmitted(12, agent, 10, {uuid(1)}, true)},
       {"F1 : travail de Paul DURAND non transmis"}},
      {"a take-over transmits",
       {assigned(10, agent, "F1"), stated(1, agent, f1_op1),
        received(event(12, manager, cc::TakeOver{uuid(10), {uuid(1)}, "Agent absent"}))},
       {}},
      {"two shares of one fiche to one agent conflict",
       {assigned(10, agent, "F2"), assigned(11, agent, "F2", "I1"), assigned(14, agent, "F1", "I1"),
        assigned(15, agent, "F1", "I2"), transmitted(12, agent, 14, {}), transmitted(13, agent, 15, {})},
       {"F2 : attributions concurrentes à vérifier", "F2 : attributions concurrentes à vérifier"}},
      {"one fiche to two agents does not",
       {assigned(10, agent, "F1"), assigned(11, other_agent, "F1"), transmitted(12, agent, 10, {}),
        transmitted(13, other_agent, 11, {})},
       {}},
      {"a reserve with three heads, one line",
       {changed(1, agent, reserve("r1", 3, "a")), changed(2, agent, reserve("r1", 3, "b")),
        changed(3, other_agent, reserve("r1", 3, "c")), changed(4, agent, reserve("r0", 1, "d"))},
       {"Réserve r1 : modifications concurrentes à vérifier"}},
      {"the four groups in their order",
       {changed(1, agent, reserve("rz", 9, "a")), changed(2, agent, reserve("rz", 9, "b")),
        changed(3, agent, reserve("ra", 8, "a")), changed(4, agent, reserve("ra", 8, "b")), assigned(10, agent, "F2"),
        stated(5, agent, f1_op1), stated(6, other_agent, f1_op1, true)},
       {"F1 / op1 : Saisie reçue après clôture", "Réserve ra : modifications concurrentes à vérifier",
        "Réserve rz : modifications concurrentes à vérifier",
        "F1 : attribuer un lot à Luc PETIT pour recevoir sa transmission",
        "F1 : attribuer un lot à Paul DURAND pour recevoir sa transmission",
        "F2 : travail de Paul DURAND non transmis"}},
  };
  // Every row is judged against a fresh copy of the same notebook, so the acts alone make the
  // difference between rows.
  for (const Case& c : cases) EXPECT_EQ(cc::closure_issues(notebook(), c.acts), c.expected) << c.what;
}

TEST(ClosureIssues, ImpliedStatementsCountForTransmissionsNotForShares) {
  cv::CahierVt snapshot = notebook();
  // The pointing is signed by the manager, who is also the actor of the activation below, so that
  // the implied statement belongs to the agent who receives the share later in the test.
  snapshot.fiches[0].records["op1"] = pointing(manager);
  const cc::Received start = received(event(9, manager, cc::Start{cc::Boxed<cv::CahierVt>(snapshot)}));
  // Implied statements are not in the list given to closure_issues. Their id can be worked out
  // beforehand from the activation's id and the target, which is how a transmission is able to
  // name one.
  const common::Uuid implied = cc::implied_id(uuid(9), f1_op1);
  // The implied statement has no share and yet no line asks for one, unlike a statement the agent
  // sent.
  EXPECT_EQ(cc::closure_issues(notebook(), {start}), Lines{});
  // Once the manager holds a share of F1, the implied statement on op1 falls in it. An empty
  // transmission then leaves it out, and the next check shows that naming its id settles the
  // share.
  EXPECT_EQ(cc::closure_issues(notebook(), {start, assigned(10, manager, "F1"), transmitted(12, manager, 10, {})}),
            Lines{"F1 : travail de Marie MARTIN non transmis"});
  EXPECT_EQ(cc::closure_issues(notebook(), {start, assigned(10, manager, "F1"), transmitted(12, manager, 10, {implied})}),
            Lines{});
}

TEST(LegacyPointages, WhatASaveMayAndMayNotChange) {
  cv::CahierVt stored = notebook();
  // One record and one signed installation row are filled, so that each compared field holds a
  // value which the rows below can alter or remove.
  stored.fiches[0].records["op1"] = pointing(agent);
  cv::Installation& row = stored.fiches[1].installations[0];
  row.cells["g1"] = "C";
  row.name = "DURAND";
  row.visa = "PDU";
  row.date = "2025-03-02";
  row.signed_by = agent;
  row.signed_name = "Paul DURAND";
  row.signed_at = "2025-03-02T08:00:00Z";
  struct Case {
    const char* what;
    std::function<void(cv::CahierVt&)> change;
    bool unchanged;
  };
  // The comparison goes from the stored pointings to the proposed ones. Cells, records and the
  // row's name, visa, date, signer and signing time must stay; label, signed name and lifted marks
  // may change. Removing a whole fiche passes even though its record on op1 goes with it, while
  // clearing the records of a fiche that stays is refused. A new fiche or installation passes only
  // without pointings.
  const std::vector<Case> cases = {
      {"nothing", [](cv::CahierVt&) {}, true},
      {"an installation's signed name", [](cv::CahierVt& n) { n.fiches[1].installations[0].signed_name = "P. D."; }, true},
      {"an installation's label", [](cv::CahierVt& n) { n.fiches[1].installations[0].label = "CdV 9"; }, true},
      {"an installation's lifted marks", [](cv::CahierVt& n) { n.fiches[1].installations[0].lifted["g1"] = 3; }, true},
      {"a new fiche without records", [](cv::CahierVt& n) { n.fiches.push_back(n.fiches[0]); n.fiches.back().id = "F3"; n.fiches.back().records.clear(); }, true},
      {"a new installation without cells", [](cv::CahierVt& n) { n.fiches[1].installations.push_back({"I3", "CdV 3"}); }, true},
      {"a fiche removed", [](cv::CahierVt& n) { n.fiches.erase(n.fiches.begin()); }, true},
      {"reserves, header and observations", [](cv::CahierVt& n) { n.reserves.clear(); n.header.title = "Autre"; n.fiches[0].observations = "x"; }, true},
      {"a cell value", [](cv::CahierVt& n) { n.fiches[1].installations[0].cells["g1"] = "NC"; }, false},
      {"a cell added", [](cv::CahierVt& n) { n.fiches[1].installations[0].cells["g2"] = "C"; }, false},
      {"a record's visa", [](cv::CahierVt& n) { n.fiches[0].records["op1"].visa = "XX"; }, false},
      {"a record removed", [](cv::CahierVt& n) { n.fiches[0].records.clear(); }, false},
      {"the installation's visa", [](cv::CahierVt& n) { n.fiches[1].installations[0].visa = "XX"; }, false},
      {"the installation's name", [](cv::CahierVt& n) { n.fiches[1].installations[0].name = "X"; }, false},
      {"the installation's date", [](cv::CahierVt& n) { n.fiches[1].installations[0].date = "2025-03-03"; }, false},
      {"the installation's signer", [](cv::CahierVt& n) { n.fiches[1].installations[0].signed_by = manager; }, false},
      {"the installation's signing time", [](cv::CahierVt& n) { n.fiches[1].installations[0].signed_at = "2025-03-02T09:00:00Z"; }, false},
      {"a new fiche with records", [](cv::CahierVt& n) { n.fiches.push_back(n.fiches[0]); n.fiches.back().id = "F3"; }, false},
      {"a new installation with cells", [](cv::CahierVt& n) { n.fiches[1].installations.push_back({"I3", "CdV 3", {{"g1", "C"}}}); }, false},
  };
  for (const Case& c : cases) {
    // A copy per row keeps `stored` intact as the reference for the following rows.
    cv::CahierVt proposed = stored;
    c.change(proposed);
    EXPECT_EQ(cc::legacy_pointages_unchanged(stored, proposed), c.unchanged) << c.what;
  }
}

TEST(ActivationSnapshot, EqualButForUpdatedAt) {
  const cv::CahierVt stored = notebook();
  cv::CahierVt snapshot = stored;
  // The time of update stays different through the title check below, so that check fails on the
  // title while this difference is still being tolerated.
  snapshot.updated_at = "2020-01-01T00:00:00Z";
  EXPECT_TRUE(cc::activation_snapshot_matches(snapshot, stored));
  snapshot.header.title = "Autre";
  EXPECT_FALSE(cc::activation_snapshot_matches(snapshot, stored));
  snapshot = stored;
  // The same fiches in another order do not match: the comparison follows positions and not ids.
  std::swap(snapshot.fiches[0], snapshot.fiches[1]);
  EXPECT_FALSE(cc::activation_snapshot_matches(snapshot, stored));
  snapshot = stored;
  // This counts as a difference only because the fixture's notebook is in another state. If the
  // fixture started in "preparation", the line would change nothing and the test would fail.
  snapshot.state = "preparation";
  EXPECT_FALSE(cc::activation_snapshot_matches(snapshot, stored));
}

TEST(ClosureIssues, HostileListsEndQuickly) {
  const std::vector<common::Uuid> many = ten_thousand_ids();
  std::vector<cc::Received> acts = tangled_reserve_changes(50);
  // Two hundred assignments, numbered 100 to 299, each with ten thousand ids to replace: two
  // million ids in all. Scanning them anew for each assignment would take 400 million comparisons,
  // so the ids have to be gathered once. No time limit is asserted; a slow lookup shows only in
  // how long the test runs.
  for (std::uint16_t i = 100; i < 300; ++i) acts.push_back(assigned(i, agent, "F1", std::nullopt, many));
  acts.push_back(transmitted(20000, agent, 100, many));
  EXPECT_EQ(cc::closure_issues(notebook(), acts), Lines{});  // every assignment replaced; the cycle has no head
}

}  // namespace cahier_collaboration_closure_test
