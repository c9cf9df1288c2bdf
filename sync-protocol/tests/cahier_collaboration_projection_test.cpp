// Current reserves and the projection of acts onto the small notebook of
// collaboration_fixture.hpp: chains of reserve changes with their numbers,
// retained statements written into records and cells, marks of lifted
// reserves settled, column signatures, closed notebooks keeping their
// pointings.
#include "collaboration_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cahier_collaboration_projection_test {

using namespace collaboration_fixture;

// Renders each reserve as id#number, so one vector comparison checks membership, order and number
// together. Stored duplicates stay visible as repeated entries such as r1#3, r1#3. No other field
// shows, so a test on content has to look at the reserves themselves.
std::vector<std::string> ids_of(const std::vector<cv::Reserve>& reserves) {
  std::vector<std::string> out;
  for (const cv::Reserve& reserve : reserves) out.push_back(reserve.id + "#" + std::to_string(reserve.number));
  return out;
}

// Sets the registered number of the act, which is separate from the number inside the reserve the
// act writes. In the chain case below the second change writes 41 but carries 12, and 12 is what
// the current reserve shows.
cc::Received numbered(cc::Received act, std::uint32_t number) {
  act.reserve_number = number;
  return act;
}

// The stored order becomes r0#4, r1#3, r2#5, r1#3. It is out of number order and holds two r1, so
// the cases can tell sorting from mere copying and show what happens to duplicates.
TEST(CurrentReserves, ChainsNumbersAndOrder) {
  cv::CahierVt stored = notebook();
  stored.reserves.insert(stored.reserves.begin(), reserve("r0", 4));
  stored.reserves.push_back(reserve("r1", 3, "double"));  // a second stored reserve of id r1
  struct Case {
    const char* what;
    std::vector<cc::Received> acts;
    std::vector<std::string> expected;
  };
  // A change with a single head replaces both stored r1 by one rebuilt entry, while two heads or a
  // cycle leave both in place. The number 40 written by a change to a stored reserve is ignored in
  // favour of 3. In the chain of three, act 1 carries no registered number, so the 12 of act 2
  // wins over the later 13 and moves r1 to the end.
  const std::vector<Case> cases = {
      {"no act: sorted by number", {}, {"r1#3", "r1#3", "r0#4", "r2#5"}},
      {"changed once, the stored number kept", {changed(1, agent, reserve("r1", 40, "neuf"))}, {"r1#3", "r0#4", "r2#5"}},
      {"the registered number of the first change that carries one",
       {changed(1, agent, reserve("r1", 40)), numbered(changed(2, agent, reserve("r1", 41), {uuid(1)}), 12),
        numbered(changed(3, agent, reserve("r1", 42), {uuid(2)}), 13)},
       {"r0#4", "r2#5", "r1#12"}},
      {"a new reserve takes the number it wrote", {changed(1, agent, reserve("r9", 2))},
       {"r9#2", "r1#3", "r1#3", "r0#4", "r2#5"}},
      {"a single head that deletes", {changed(1, manager, reserve("r1", 3), {}, true)}, {"r0#4", "r2#5"}},
      {"two heads keep the stored version",
       {changed(1, agent, reserve("r1", 3, "a")), changed(2, agent, reserve("r1", 3, "b"))},
       {"r1#3", "r1#3", "r0#4", "r2#5"}},
      {"a cycle has no head and keeps the stored version",
       {changed(1, agent, reserve("r0", 4), {uuid(2)}), changed(2, agent, reserve("r0", 4), {uuid(1)})},
       {"r1#3", "r1#3", "r0#4", "r2#5"}},
      {"rebuilt after untouched ones within a number, in id order",
       {changed(1, agent, reserve("rb", 4)), changed(2, agent, reserve("ra", 4))},
       {"r1#3", "r1#3", "r0#4", "ra#4", "rb#4", "r2#5"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids_of(cc::reserves(stored, c.acts)), c.expected) << c.what;
  // The number written by this change is dropped but its text must be taken, which ids_of cannot
  // show. With number 3 the rebuilt r1 sorts first, hence front().
  const std::vector<cv::Reserve> changed_once = cc::reserves(stored, {changed(1, agent, reserve("r1", 40, "neuf"))});
  EXPECT_EQ(changed_once.front().identification, "neuf");
}

// The expected notebook is copied after the marks are placed, so everything not settled or sorted
// below must come through unchanged, including R3, whose reserve r1 is still open.
TEST(Project, WithoutActsOnlyReservesAreSortedAndLiftedMarksSettled) {
  cv::CahierVt stored = notebook();
  // Puts r2#5 ahead of r1#3, so the projection has to sort even though there are no acts.
  std::swap(stored.reserves[0], stored.reserves[1]);
  stored.fiches[0].records["op1"] = pointing(agent, "R5");  // r2 is lifted
  stored.fiches[0].records["op2"] = pointing(agent, "R3");
  // Spaces around the mark and a small r must not hide the reference to reserve 5; the whole cell
  // text becomes C.
  stored.fiches[1].installations[0].cells["g1"] = " r5 ";
  cv::CahierVt expected = stored;
  std::swap(expected.reserves[0], expected.reserves[1]);
  expected.fiches[0].records["op1"].value = "C";
  expected.fiches[1].installations[0].cells["g1"] = "C";
  EXPECT_EQ(cc::project(stored, {}), expected);
}

// One act list covers a single statement, two competing ones, a column cell and two targets absent
// from the notebook. Acts 2 and 4 state the same point without either superseding the other, so
// nothing is retained and the stored NA is erased rather than left standing.
TEST(Project, RetainedStatementsReachRecordsAndCells) {
  cv::CahierVt stored = notebook();
  stored.fiches[0].records["op3"] = pointing(other_agent, "NC");  // no point state: kept
  stored.fiches[0].records["op2"] = pointing(other_agent, "NA");  // a point needing review: cleared
  cc::Received on_cell = stated(3, agent, f2_i1_g1);
  // A cell is plain text, so only the value C is expected there; the measure must not leak into
  // it.
  std::get<cc::Statement>(on_cell.event.action.content).pointing.measure = "12 V";
  const std::vector<cc::Received> acts{
      stated(1, agent, f1_op1),
      stated(2, agent, f1_op2),
      stated(4, other_agent, f1_op2),
      on_cell,
      stated(5, agent, {"F9", "", "op1"}),   // a fiche the notebook does not have
      stated(6, agent, {"F2", "I9", "g1"}),  // an installation the fiche does not have
  };
  const cv::CahierVt projected = cc::project(stored, acts);
  EXPECT_EQ(projected.fiches[0].records.at("op1"), pointing(agent));
  EXPECT_FALSE(projected.fiches[0].records.contains("op2"));
  EXPECT_EQ(projected.fiches[0].records.at("op3"), stored.fiches[0].records.at("op3"));
  // Comparing the whole map, not just g1, also proves that the statement on the unknown
  // installation I9 did not land in this row.
  EXPECT_EQ(projected.fiches[1].installations[0].cells, (std::map<std::string, std::string>{{"g1", "C"}}));
  EXPECT_TRUE(projected.fiches[1].installations[1].cells.empty());
  // Everything else is the stored notebook.
  cv::CahierVt rest = projected;
  // With the fiches put back, equality covers every other member of the notebook, so a projection
  // that touched one would fail here.
  rest.fiches = stored.fiches;
  EXPECT_EQ(rest, stored);
}

// The statements carry a bare R, and the mark written out depends on the current state of the
// reserve: R21 once 21 is registered, R? when the reserve is deleted, and C when it is lifted.
// Each case is checked on a unit record and on a column cell, which are filled separately.
TEST(Project, ReserveMarksOfRetainedStatements) {
  struct Case {
    const char* what;
    std::vector<cc::Received> extra;
    const char* value;
  };
  const std::vector<Case> cases = {
      {"the current number", {numbered(changed(8, agent, reserve("r1", 3)), 21)}, "R21"},
      {"a deleted reserve", {changed(8, manager, reserve("r1", 3), {}, true)}, "R?"},
      {"a lifted reserve", {[] {
                              // The lift has to be set before the reserve goes into the change,
                              // since the act must carry the lifted version.
                              cv::Reserve lifted = reserve("r1", 3);
                              lifted.lift = lift(manager);
                              return changed(8, manager, lifted);
                            }()},
       "C"},
  };
  for (const Case& c : cases) {
    // The reserve change comes before the statements in the list although its id is higher.
    std::vector<cc::Received> acts = c.extra;
    acts.push_back(received(event(1, agent, statement(agent, f1_op1, "R"))));
    acts.push_back(received(event(2, agent, statement(agent, f2_i2_g1, "R"))));
    const cv::CahierVt projected = cc::project(notebook(), acts);
    EXPECT_EQ(projected.fiches[0].records.at("op1").value, c.value) << c.what;
    EXPECT_EQ(projected.fiches[1].installations[1].cells.at("g1"), c.value) << c.what;
  }
}

TEST(Project, ColumnSignaturesFromTheRetainedStatements) {
  cv::CahierVt stored = notebook();
  // A third operation on the generic fiche lets three statements sit in the same column, which the
  // repeated Name B needs.
  stored.generics[0].sections[0].operations.push_back(operation("g3"));
  // This reference points into stored and serves as the expected row in the loop. It stays valid
  // because stored.fiches is not resized afterwards.
  cv::Installation& kept = stored.fiches[1].installations[1];
  kept.name = "Ancien";
  kept.visa = "ANC";
  kept.date = "2024-01-01";
  kept.signed_by = manager;
  const auto signed_as = [&](std::uint16_t id, const char* op, std::string name, std::string visa, std::string date) {
    cc::Statement s = statement(agent, {"F2", "I1", op});
    // The digest is taken from the notebook with g3 already added. value() throws if the target
    // does not exist, so a mistyped operation fails loudly instead of giving a statement without
    // effect.
    s.definition = cc::definition(stored, s.target).value();
    s.pointing.name = std::move(name);
    s.pointing.visa = std::move(visa);
    s.pointing.date = std::move(date);
    return received(event(id, agent, std::move(s)));
  };
  struct Case {
    const char* what;
    std::vector<cc::Received> acts;
    const char* name;
    const char* visa;
    const char* date;
  };
  // In the first case Name B and VB occur twice but are written once, and 2025-03-10 wins over
  // 2025-03-02 while the empty date of g2 is passed over. The second case shows that retained
  // statements without any names give empty texts, with no stray separator.
  const std::vector<Case> cases = {
      {"names and visas once each, sorted; the latest date",
       {signed_as(1, "g1", "Name B", "VB", "2025-03-02"), signed_as(2, "g2", "Name A", "VA", ""),
        signed_as(3, "g3", "Name B", "VB", "2025-03-10"),
        decided(4, {"F2", "I1", "g2"}, {uuid(2)}, uuid(2))},  // an empty date holds only by decision
       "Name A / Name B", "VA / VB", "2025-03-10"},
      {"NA statements with empty names, visas and dates",
       {[&] {
         cc::Received na = signed_as(1, "g1", "", "", "");
         std::get<cc::Statement>(na.event.action.content).pointing.value = "NA";
         return na;
       }()},
       "", "", ""},
  };
  for (const Case& c : cases) {
    const cv::CahierVt projected = cc::project(stored, c.acts);
    const cv::Installation& row = projected.fiches[1].installations[0];
    EXPECT_EQ(row.name, c.name) << c.what;
    EXPECT_EQ(row.visa, c.visa) << c.what;
    EXPECT_EQ(row.date, c.date) << c.what;
    // Names, visas and dates are rebuilt from the statements, but signed_by is expected to stay as
    // stored.
    EXPECT_EQ(row.signed_by, stored.fiches[1].installations[0].signed_by) << c.what;
    EXPECT_EQ(projected.fiches[1].installations[1], kept) << c.what;  // no retained statement: kept
  }
}

TEST(Project, ClosedNotebooksKeepTheirPointingsTrashedOnesAreProjected) {
  for (const char* state : {"closed", "archived", "execution"}) {
    cv::CahierVt stored = notebook();
    stored.state = state;
    // Only the execution notebook is trashed, which shows that being trashed does not stop the
    // projection while the closed and archived states do.
    stored.trashed_at = std::string(state) == "execution" ? std::optional<std::string>("2025-03-06T08:00:00Z")
                                                          : std::nullopt;
    stored.fiches[0].records["op1"] = pointing(other_agent, "NC");
    const std::vector<cc::Received> acts{stated(1, agent, f1_op1), changed(2, agent, reserve("r1", 3, "neuf"))};
    const cv::CahierVt projected = cc::project(stored, acts);
    // The reserve change applies in all three states; only the pointings are frozen by closing.
    EXPECT_EQ(projected.reserves[0].identification, "neuf") << state;
    const bool follows = std::string(state) == "execution";
    EXPECT_EQ(projected.fiches[0].records.at("op1"), follows ? pointing(agent) : pointing(other_agent, "NC")) << state;
  }
}

// No time is measured: the test passes by finishing with the right result. The decision names ten
// thousand ids in two of its lists, and the tangled changes must leave the reserves exactly as
// they are without acts.
TEST(Project, HostileListsEndQuickly) {
  const std::vector<common::Uuid> many = ten_thousand_ids();
  std::vector<cc::Received> acts = tangled_reserve_changes(50);
  acts.push_back(decided(20000, f1_op1, many, uuid(1), many));
  EXPECT_EQ(cc::project(notebook(), acts).reserves, cc::reserves(notebook(), {}));
}

}  // namespace cahier_collaboration_projection_test
