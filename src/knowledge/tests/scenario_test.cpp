// Truths and their combination, the evaluation of conditions over the four
// truths, and the JSON forms of observations, scenarios and outcomes.
#include "knowledge_fixtures.hpp"

#include "knowledge/scenario.hpp"

#include "common/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace scenario_test {

using namespace knowledge_fixtures;
using knowledge::impact::Condition;
using knowledge::impact::FactMap;
using knowledge::impact::Observation;
using knowledge::impact::Outcome;
using knowledge::impact::Scenario;
using knowledge::impact::Trace;
using knowledge::impact::Truth;

// Checks the four-valued logic against full truth tables, then the reading and writing of
// scenarios, observations and outcomes. The table tests go through one helper that walks every
// pair of truths, using either the library's combination function or a small condition built over
// two facts. The JSON tests start from one valid text and change it in one place per case, so each
// refusal has a single cause.
constexpr Truth U = Truth::unknown;
constexpr Truth T = Truth::true_;
constexpr Truth F = Truth::false_;
constexpr Truth C = Truth::conflict;
// This order gives the rows and columns of every table below, and the negation list too.
// Reordering it means rewriting them all.
constexpr std::array<Truth, 4> truths = {U, T, F, C};

using Table = std::array<std::array<Truth, 4>, 4>;  // row: first truth, column: second

// The operation comes as a plain function pointer, so callers can pass a library function or a
// lambda without captures, which the unary plus converts.
void expect_table(const Table& expected, Truth (*apply)(Truth, Truth), const char* what) {
  for (std::size_t row = 0; row < 4; ++row)
    for (std::size_t column = 0; column < 4; ++column)
      EXPECT_EQ(apply(truths[row], truths[column]), expected[row][column])
          << what << " of " << common::spelling(truths[row]) << " and " << common::spelling(truths[column]);
}

// Goes through a real condition and fact map, so the tables also cover the lookup of facts by
// name.
Truth of_two(Condition::Op op, Truth a, Truth b) {
  const FactMap facts = {{"a", a}, {"b", b}};
  return Condition{op, {}, {fact("a"), fact("b")}}.evaluate(facts);
}

TEST(Truths, CombinationAddsTheSupports) {
  // Read each truth as evidence: unknown has none, true has some for, false some against, conflict
  // both. Combining merges the evidence, so true with false gives conflict, and unknown changes
  // nothing.
  expect_table({{{U, T, F, C}, {T, T, C, C}, {F, C, F, C}, {C, C, C, C}}}, &knowledge::impact::combine, "combine");
}

TEST(ConditionEvaluate, AllAndAnyOverTwoMembers) {
  // "All" needs support from both members but takes an objection from either. Unknown with
  // conflict is therefore false: the conflict brings an objection and the unknown no support.
  expect_table({{{U, U, F, F}, {U, T, F, C}, {F, F, F, F}, {F, C, F, C}}},
               +[](Truth a, Truth b) { return of_two(Condition::Op::all, a, b); }, "all");
  // "Any" is the mirror image: support from either, objection only from both. Unknown with
  // conflict is therefore true.
  expect_table({{{U, T, U, T}, {T, T, T, T}, {U, T, F, C}, {T, T, C, C}}},
               +[](Truth a, Truth b) { return of_two(Condition::Op::any, a, b); }, "any");
}

TEST(ConditionEvaluate, NegationEmptyListsAndMissingFacts) {
  // Negation swaps support and objection, so unknown and conflict stay as they are.
  const std::array<Truth, 4> negated = {U, F, T, C};
  for (std::size_t i = 0; i < 4; ++i) {
    const FactMap facts = {{"a", truths[i]}};
    EXPECT_EQ((Condition{Condition::Op::negation, {}, {fact("a")}}.evaluate(facts)), negated[i]);
  }
  // An empty list gives the value that changes nothing when a member is added: true for "all",
  // false for "any".
  EXPECT_EQ((Condition{Condition::Op::all, {}, {}}.evaluate({})), T);
  EXPECT_EQ((Condition{Condition::Op::any, {}, {}}.evaluate({})), F);
  // A fact missing from the map is unknown, not an error.
  EXPECT_EQ(fact("absent").evaluate({{"a", T}}), U);
  // Three members: the order plays no part.
  const FactMap facts = {{"a", T}, {"b", C}, {"c", U}};
  // Step by step, true with conflict gives conflict, and conflict with unknown gives false. The
  // reversed list must agree, so an evaluation may not stop early on a conflict.
  EXPECT_EQ((Condition{Condition::Op::all, {}, {fact("a"), fact("b"), fact("c")}}.evaluate(facts)), F);
  EXPECT_EQ((Condition{Condition::Op::all, {}, {fact("c"), fact("b"), fact("a")}}.evaluate(facts)), F);
  EXPECT_EQ((Condition{Condition::Op::any, {}, {fact("c"), fact("b")}}.evaluate(facts)), T);
}

TEST(ScenarioJson, ReadsOnlyTheExactForm) {
  const std::string observation = R"({"fact":"a","value":true,"observedAt":1,"validUntil":2,"proofId":"p1"})";
  const std::string plain = R"({"id":"s1","modelRevision":1,"configuration":"c","at":10,"observations":[)" +
                            observation + R"(],"hypotheses":{"b":false}})";
  struct Case {
    std::string text;
    bool accepted;
  };
  // An empty list or map is accepted, but leaving the member out or writing null is not. Integers
  // must be written as integers: 1e1 is refused although it is worth 10, and 9223372036854775808
  // is one past the signed 64-bit maximum. An array of the right values does not stand for the
  // object.
  const Case cases[] = {
      {plain, true},
      {replaced(plain, "[" + observation + "]", "[]"), true},
      {replaced(plain, R"({"b":false})", "{}"), true},
      {replaced(plain, "\"at\":10", "\"at\":-5"), true},
      {replaced(plain, R"(,"hypotheses":{"b":false})", ""), false},
      {replaced(plain, R"({"b":false})", "null"), false},
      {replaced(plain, R"("observations":[)" + observation + "],", ""), false},
      {replaced(plain, "\"at\":10", "\"at\":10,\"x\":1"), false},
      {replaced(plain, "\"modelRevision\":1", "\"modelRevision\":-1"), false},
      {replaced(plain, "\"at\":10", "\"at\":1.5"), false},
      {replaced(plain, "\"at\":10", "\"at\":1e1"), false},
      {replaced(plain, "\"at\":10", "\"at\":9223372036854775808"), false},
      {replaced(plain, "\"value\":true", "\"value\":\"true\""), false},
      {replaced(plain, "\"proofId\":\"p1\"", "\"proofId\":\"p1\",\"note\":\"\""), false},
      {replaced(plain, "\"validUntil\":2,", ""), false},
      {replaced(plain, "\"b\":false", "\"b\":0"), false},
      {replaced(plain, "[" + observation + "]", "[\"a\"]"), false},
      {"[\"s1\",1,\"c\",10,[],{}]", false},
      {"\"s1\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.accepted) {
      const Scenario from_text = common::from_text<Scenario>(c.text);
      // Text and parsed values are two ways in, and both must reach the same scenario or both
      // refuse.
      EXPECT_EQ(common::from_value<Scenario>(nlohmann::json::parse(c.text)), from_text);
    } else {
      EXPECT_THROW(common::from_text<Scenario>(c.text), common::ReadError);
      EXPECT_THROW(common::from_value<Scenario>(nlohmann::json::parse(c.text)), common::ReadError);
    }
  }
  // The repeated member is tried as text only, because a parsed JSON value keeps one of the two
  // and the repetition can no longer be seen.
  EXPECT_THROW(common::from_text<Scenario>(replaced(plain, "\"at\":10", "\"at\":10,\"at\":11")), common::ReadError);
  // The sample text lists its members in writing order, so it must come back byte for byte.
  EXPECT_EQ(common::to_text(common::from_text<Scenario>(plain)), plain);
  // Here the members are read in reverse and must still be written in the fixed order, with the
  // newline and quote escaped again.
  EXPECT_EQ(common::to_text(common::from_text<Observation>(
                R"({"proofId":"p\"1","validUntil":-2,"observedAt":-3,"value":false,"fact":"é\n"})")),
            R"({"fact":"é\n","value":false,"observedAt":-3,"validUntil":-2,"proofId":"p\"1"})");
}

TEST(OutcomeJson, MembersInTableOrderTruthsAsStrings) {
  Outcome outcome;
  outcome.model_id = "m1";
  outcome.model_revision = 2;
  outcome.configuration = "c1";
  outcome.scenario_id = "s1";
  outcome.at = -1;
  // The facts and the limitations are given out of order on purpose; the expected text has both
  // sorted.
  outcome.facts = {{"b", Truth::conflict}, {"a", Truth::unknown}};
  outcome.hypotheses = {{"a", true}};
  outcome.iterations = 3;
  outcome.limitations = {"z", "a"};
  // The empty trace is written as [] and "complete" as false, although neither was set above.
  EXPECT_EQ(common::to_text(outcome),
            R"({"modelId":"m1","modelRevision":2,"configuration":"c1","scenarioId":"s1","at":-1,)"
            R"("facts":{"a":"unknown","b":"conflict"},"hypotheses":{"a":true},"trace":[],"iterations":3,)"
            R"("complete":false,"limitations":["a","z"]})");
  outcome.trace.push_back(Trace{"r1", "a1", "b", Truth::true_, {}});
  outcome.limitations.clear();
  const nlohmann::json value = common::to_value(outcome);
  // Compared as JSON values, so this checks the names and contents of a trace step, not the order
  // of its members.
  EXPECT_EQ(value.at("trace").at(0), nlohmann::json::parse(R"({"rule":"r1","assertion":"a1","target":"b","condition":"true","proofs":[]})"));
  // Once cleared, the limitations stay present as an empty array.
  EXPECT_EQ(value.at("limitations"), nlohmann::json::array());
  EXPECT_EQ(value.at("facts").at("b"), "conflict");
}

}  // namespace scenario_test
