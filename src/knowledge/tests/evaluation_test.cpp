// Impact evaluation: seeding, refusals in order, rules firing to a fixed
// point, unjustified rules and the proof, time and work budgets.
#include "knowledge_fixtures.hpp"

#include "knowledge/evaluation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace evaluation_test {

using namespace knowledge_fixtures;
using knowledge::impact::Condition;
using knowledge::impact::FactMap;
using knowledge::impact::Model;
using knowledge::impact::Observation;
using knowledge::impact::Outcome;
using knowledge::impact::Scenario;
using knowledge::impact::Truth;

// Unknown means that nothing settles the fact. Conflict means that evidence settles it both ways,
// as when two observations disagree.
constexpr Truth U = Truth::unknown;
constexpr Truth T = Truth::true_;
constexpr Truth F = Truth::false_;
constexpr Truth C = Truth::conflict;

// The tests compare these texts literally, mostly as whole sets of limitations. A changed wording
// breaks them, and so does an extra or a missing limitation.
constexpr const char* out_of_date = "Certaines observations ne sont pas valides à la date du scénario.";
constexpr const char* unjustified = "Des règles ne disposent pas de preuves validées accessibles.";
constexpr const char* proofs_spent = "Budget de preuves atteint : résultats dérivés indéterminés.";
constexpr const char* time_spent = "Budget de temps atteint : résultats dérivés indéterminés.";
constexpr const char* incomplete_model =
    "Modèle incomplet : une règle non justifiée pourrait modifier ou contredire les conséquences.";
constexpr const char* no_convergence = "Budget de convergence atteint : résultats dérivés indéterminés.";
constexpr const char* insufficient = "Topologie, conditions ou observations insuffisantes pour certains états.";
constexpr const char* contradictory =
    "Preuves contradictoires : aucune conclusion opérationnelle sur les états concernés.";

/// Everything an evaluation reads: a library model over the facts a, b and
/// c whose rules validated assertions back, and library proofs o1 and o2 for
/// observations.
struct World {
  Model model;
  AssertionMap assertions;
  ProofMap proofs;
  Access access = library_access();

  // Backing the rules comes last, once the facts and proofs are in place, because an assertion
  // stores a rule hash taken with the model's fingerprint. A test that later changes the model's
  // rules or the text of p1 has to call back_rules again to keep its rules justified.
  explicit World(std::vector<knowledge::impact::Rule> rules = {}) {
    model = knowledge_fixtures::model("m1", std::move(rules));
    model.facts = {"a", "b", "c"};
    // p1 is the proof that backs the rules. o1 and o2 are left for observations, so a test can
    // spoil one kind without touching the other.
    for (const char* id : {"p1", "o1", "o2"}) proofs.emplace(id, library_proof(id));
    back_rules(model, assertions, proofs);
  }

  // Revision and configuration are copied from the model, since a scenario that differs in either
  // is refused. The evaluation date is 1'000, the number that the validity windows in the tests
  // are measured against.
  Scenario scenario(knowledge::impact::Hypotheses hypotheses = {}, std::vector<Observation> observations = {}) const {
    return {"s1", model.revision, model.configuration, 1'000, std::move(observations), std::move(hypotheses)};
  }

  // The default clock is the real one. Tests whose result depends on elapsed time, or that run
  // long, pass their own clock instead.
  std::expected<Outcome, knowledge::Error> evaluate(const Scenario& s, std::uint32_t limit = 100,
                                                    const knowledge::MonotonicClock& clock = knowledge::steady_now) const {
    return knowledge::impact::evaluate(model, s, access, assertions, proofs, limit, clock);
  }
};

// The default window from 0 to 2'000 contains the scenario's date of 1'000, so an observation
// counts unless a test moves the window. Opposite observations of one fact take o2 as the second
// proof.
Observation seen(std::string fact, bool value, std::string proof = "o1", std::int64_t from = 0, std::int64_t until = 2'000) {
  return {std::move(fact), value, from, until, std::move(proof)};
}

knowledge::impact::Rule when_then(std::string id, Condition when, std::string target, bool value = true) {
  knowledge::impact::Rule r = rule(std::move(id), "x" + id, std::move(when), std::move(target));
  // With false, a true condition makes the target false, which differs from deriving nothing: r1
  // over a true a gives b = F, while a false a leaves b as it was.
  r.value = value;
  return r;
}

// Flattens the trace to strings such as "r1:true" in trace order, so comparing the result also
// checks the order. Assertion, target and proofs are dropped here and checked separately at the
// end of the fixed-point test.
std::vector<std::string> traced(const Outcome& outcome) {
  std::vector<std::string> rules;
  for (const auto& entry : outcome.trace) rules.push_back(entry.rule + ":" + std::string(common::spelling(entry.condition)));
  return rules;
}

/// A clock that stands still for its first `still` readings, then jumps 500 ms.
knowledge::MonotonicClock jumping_after(int still) {
  // The counter is shared through a pointer, so copies of the clock go on counting together. It
  // also lets the lambda count although its call operator is const.
  auto readings = std::make_shared<int>(0);
  return [readings, still] {
    const auto start = std::chrono::steady_clock::time_point{};
    // The comparison uses the count before the increment. With still = 1 the first reading gives
    // the start and the second already gives start + 500 ms.
    return (*readings)++ < still ? start : start + std::chrono::milliseconds(500);
  };
}

// The world has no rules, so the resulting facts are just the seeds. Observations valid at the
// date come first, then hypotheses replace them: a observed true but supposed false ends as F,
// without a conflict or a limitation.
TEST(ImpactEvaluation, SeedsFromValidObservationsThenHypotheses) {
  struct Case {
    const char* what;
    knowledge::impact::Hypotheses hypotheses;
    std::vector<Observation> observations;
    FactMap facts;
    std::set<std::string> limitations;
  };
  // Both ends of the window are probed at date 1'000. A window ending at 1'000 still counts, one
  // starting at 1'001 does not, and a reversed window from 1'000 to 999 is dropped. Dropped
  // observations leave the fact unknown and add a limitation instead of failing the evaluation.
  const Case cases[] = {
      {"nothing known", {}, {}, {{"a", U}, {"b", U}, {"c", U}}, {insufficient}},
      {"two opposite observations", {}, {seen("a", true), seen("a", false, "o2")}, {{"a", C}, {"b", U}, {"c", U}},
       {contradictory, insufficient}},
      {"an observation and a hypothesis", {{"a", false}, {"b", true}, {"c", true}}, {seen("a", true)},
       {{"a", F}, {"b", T}, {"c", T}}, {}},
      {"valid until the scenario's date", {{"b", true}, {"c", true}}, {seen("a", true, "o1", 0, 1'000)},
       {{"a", T}, {"b", T}, {"c", T}}, {}},
      {"observed one second after the date", {{"b", true}, {"c", true}}, {seen("a", true, "o1", 1'001, 2'000)},
       {{"a", U}, {"b", T}, {"c", T}}, {out_of_date, insufficient}},
      {"valid until before it is observed", {}, {seen("a", true, "o1", 1'000, 999)}, {{"a", U}, {"b", U}, {"c", U}},
       {out_of_date, insufficient}},
  };
  // One world serves all the cases because evaluate is const and the cases differ only in their
  // scenario.
  const World world;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = world.evaluate(world.scenario(c.hypotheses, c.observations));
    // The text after << is evaluated only when the assertion fails, so error() is not called on a
    // successful outcome.
    ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
    EXPECT_EQ(outcome->facts, c.facts);
    EXPECT_EQ(outcome->limitations, c.limitations);
    // Complete says that the rules settled, not that the facts are known: the case with three
    // unknown facts is complete too.
    EXPECT_TRUE(outcome->complete);
    // The single pass that finds nothing to change is counted, so the count is 1 even without
    // rules.
    EXPECT_EQ(outcome->iterations, 1U);
    EXPECT_TRUE(outcome->trace.empty());
    EXPECT_EQ(outcome->hypotheses, c.hypotheses);
    EXPECT_EQ(outcome->scenario_id, "s1");
    EXPECT_EQ(outcome->at, 1'000);
  }
}

TEST(ImpactEvaluation, RefusesInOrder) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. Whatever they
    // change, they reach through the three references.
    void (*change)(World&, Scenario&, std::uint32_t&);
    const char* error;  // null: accepted
  };
  constexpr const char* inaccessible = "modèle inaccessible ou version/configuration différente";
  constexpr const char* bad_id = "identifiant de scénario invalide";
  constexpr const char* budget = "Budget dépassé";
  constexpr const char* proof_inaccessible = "preuve d’observation inaccessible";
  // Some cases break two rules at once to show which check comes first. The 20'001 observations
  // name zz, a fact outside the model, yet the answer is the budget error, so the count is checked
  // before the facts.
  const Case cases[] = {
      {"plain", [](World&, Scenario&, std::uint32_t&) {}, nullptr},
      {"no access to the library", [](World& w, Scenario&, std::uint32_t&) { w.access.library = false; }, inaccessible},
      {"another revision", [](World&, Scenario& s, std::uint32_t&) { s.model_revision = 2; }, inaccessible},
      {"another configuration", [](World&, Scenario& s, std::uint32_t&) { s.configuration += " "; }, inaccessible},
      {"invalid model before a blank scenario id", [](World& w, Scenario& s, std::uint32_t&) {
         // Without facts the model is invalid, and the blank id on the next line would be refused
         // by itself. The model's error wins, so the model is checked before the scenario's id.
         w.model.facts.clear();
         s.id = " ";
       }, "identité, configuration ou topologie invalide"},
      {"scenario id of 128", [](World&, Scenario& s, std::uint32_t&) { s.id = std::string(128, 's'); }, nullptr},
      {"scenario id of 129", [](World&, Scenario& s, std::uint32_t&) { s.id = std::string(129, 's'); }, bad_id},
      {"scenario id of white space", [](World&, Scenario& s, std::uint32_t&) { s.id = "\u00a0\t"; }, bad_id},
      {"iteration limit 0", [](World&, Scenario&, std::uint32_t& l) { l = 0; }, budget},
      {"iteration limit 1", [](World&, Scenario&, std::uint32_t& l) { l = 1; }, nullptr},
      {"iteration limit 1000", [](World&, Scenario&, std::uint32_t& l) { l = 1000; }, nullptr},
      {"iteration limit 1001", [](World&, Scenario&, std::uint32_t& l) { l = 1001; }, budget},
      {"20 001 observations", [](World&, Scenario& s, std::uint32_t&) { s.observations.assign(20'001, seen("zz", true)); }, budget},
      {"observed fact outside the model", [](World&, Scenario& s, std::uint32_t&) { s.observations = {seen("d", true)}; },
       "observation hors topologie"},
      {"proof missing", [](World&, Scenario& s, std::uint32_t&) { s.observations = {seen("a", true, "none")}; }, proof_inaccessible},
      {"proof invalid", [](World& w, Scenario& s, std::uint32_t&) {
         // The proof exists and is visible, but page 0 makes it invalid. The error is the same as
         // for a missing proof, and the next case gets it too for a proof out of sight.
         w.proofs.at("o1").page = 0;
         s.observations = {seen("a", true)};
       }, proof_inaccessible},
      {"proof not visible", [](World& w, Scenario& s, std::uint32_t&) {
         w.proofs.at("o1").scope = Scope::of_project("o1", "p1");
         s.observations = {seen("a", true)};
       }, proof_inaccessible},
      {"proof of another scope, even out of date", [](World& w, Scenario& s, std::uint32_t&) {
         w.proofs.at("o1").scope = Scope::of_project("o1", "p1");
         // Granting the project makes o1 visible, so the refusal comes from its scope being a
         // project's while the evaluation is the library's.
         w.access.projects.emplace("o1", "p1");
         // The window from 5'000 to 6'000 excludes the date 1'000, which would otherwise just drop
         // the observation with a limitation. The error shows that the proof's scope is checked
         // before the date.
         s.observations = {seen("a", true, "o1", 5'000, 6'000)};
       }, "observation d’un autre périmètre"},
      {"hypothesis outside the model", [](World&, Scenario& s, std::uint32_t&) { s.hypotheses = {{"a", true}, {"d", true}}; },
       "hypothèse hors topologie"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh world for each case, because the changes alter its access, model and proofs. The
    // scenario is built before the change, so it starts out matching the unchanged model.
    World world;
    Scenario s = world.scenario();
    std::uint32_t limit = 100;
    c.change(world, s, limit);
    const auto outcome = world.evaluate(s, limit);
    if (c.error == nullptr) {
      EXPECT_TRUE(outcome.has_value()) << outcome.error().text();
    } else {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_EQ(outcome.error().text(), c.error);
    }
  }
}

// Rules run in passes until one pass changes no fact, and that last pass is counted. If the limit
// comes first, the rule targets go back to unknown and the trace is emptied, so no half-derived
// result gets out.
TEST(ImpactEvaluation, RulesFireToAFixedPoint) {
  struct Case {
    const char* what;
    std::vector<knowledge::impact::Rule> rules;
    knowledge::impact::Hypotheses hypotheses;
    std::vector<Observation> observations;
    std::uint32_t limit;
    FactMap facts;
    std::vector<std::string> trace;
    std::uint64_t iterations;
    bool complete;
  };
  const Condition a_fact = fact("a");
  // One rule that sets b takes 2 iterations: the first sets it, the second finds nothing new. The
  // chain a, b, c takes 3, so a limit of 2 fails although c was already reachable in the second
  // pass. A target held by a hypothesis changes nothing, hence 1 iteration, yet its rule is still
  // traced.
  const Case cases[] = {
      {"a true condition gives the rule's value", {when_then("r1", a_fact, "b", false)}, {{"a", true}}, {}, 100,
       {{"a", T}, {"b", F}, {"c", U}}, {"r1:true"}, 2, true},
      {"a false condition derives nothing", {when_then("r1", a_fact, "b")}, {{"a", false}}, {seen("b", false)}, 100,
       {{"a", F}, {"b", F}, {"c", U}}, {}, 1, true},
      {"an unknown condition derives nothing", {when_then("r1", a_fact, "b")}, {}, {}, 100,
       {{"a", U}, {"b", U}, {"c", U}}, {}, 1, true},
      {"a conflict condition gives conflict", {when_then("r1", a_fact, "b", false)}, {},
       {seen("a", true), seen("a", false, "o2")}, 100, {{"a", C}, {"b", C}, {"c", U}}, {"r1:conflict"}, 2, true},
      {"a target fixed by a hypothesis stays, the rule is traced", {when_then("r1", a_fact, "b")},
       {{"a", true}, {"b", false}}, {}, 100, {{"a", T}, {"b", F}, {"c", U}}, {"r1:true"}, 1, true},
      {"a derived value against an observed one", {when_then("r1", a_fact, "b")}, {{"a", true}}, {seen("b", false)}, 100,
       {{"a", T}, {"b", C}, {"c", U}}, {"r1:true"}, 2, true},
      {"a chain of two rules", {when_then("r2", fact("b"), "c"), when_then("r1", a_fact, "b")}, {{"a", true}}, {}, 100,
       {{"a", T}, {"b", T}, {"c", T}}, {"r1:true", "r2:true"}, 3, true},
      {"the chain within one iteration", {when_then("r2", fact("b"), "c"), when_then("r1", a_fact, "b")}, {{"a", true}},
       {}, 1, {{"a", T}, {"b", U}, {"c", U}}, {}, 1, false},
      {"the chain within two iterations", {when_then("r2", fact("b"), "c"), when_then("r1", a_fact, "b")}, {{"a", true}},
       {}, 2, {{"a", T}, {"b", U}, {"c", U}}, {}, 2, false},
      {"the last truth of the condition is traced",
       {when_then("r1", a_fact, "b"), when_then("r2", Condition{Condition::Op::any, {}, {a_fact, fact("b")}}, "c"),
        when_then("r3", a_fact, "b", false)},
       {{"a", true}}, {}, 100, {{"a", T}, {"b", C}, {"c", T}}, {"r1:true", "r2:true", "r3:true"}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The constructor backs the rules of the case, so they are all justified and the expected
    // values depend on the firing alone.
    const World world(c.rules);
    const auto outcome = world.evaluate(world.scenario(c.hypotheses, c.observations), c.limit);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
    EXPECT_EQ(outcome->facts, c.facts);
    // The chain lists r2 before r1, but its expected trace starts with r1: the trace does not
    // follow the order in which the model lists the rules.
    EXPECT_EQ(traced(*outcome), c.trace);
    EXPECT_EQ(outcome->iterations, c.iterations);
    EXPECT_EQ(outcome->complete, c.complete);
    // Only the convergence limitation is checked here. Cases that leave a fact unknown or in
    // conflict carry others, which the seeding test compares in full.
    EXPECT_EQ(outcome->limitations.contains(no_convergence), !c.complete);
  }
  // The table compares only rule and truth, so this run checks the remaining fields of a trace
  // entry.
  const World world({when_then("r1", a_fact, "b")});
  const auto outcome = world.evaluate(world.scenario({{"a", true}}));
  ASSERT_TRUE(outcome.has_value());
  ASSERT_EQ(outcome->trace.size(), 1U);
  EXPECT_EQ(outcome->trace[0].assertion, "xr1");
  EXPECT_EQ(outcome->trace[0].target, "b");
  // The trace holds the whole proof, not just its identifier, so it is compared with the world's
  // own p1.
  EXPECT_EQ(outcome->trace[0].proofs, std::vector<Proof>{world.proofs.at("p1")});
}

// A rule without valid backing could have changed or contradicted any result, so the evaluation
// derives nothing at all. The cases differ in how the backing of r1 is lost, and all end with the
// same limitations.
TEST(ImpactEvaluation, AnUnjustifiedRuleStopsEveryDerivation) {
  struct Case {
    const char* what;
    void (*change)(World&);
    std::set<std::string> limitations;
  };
  const std::set<std::string> unjustified_model = {unjustified, incomplete_model, insufficient};
  const Case cases[] = {
      {"assertion missing", [](World& w) { w.assertions.erase("xr1"); }, unjustified_model},
      {"fingerprint of another revision", [](World& w) {
         // The hash is taken from a copy of the model at revision 2, while the world's model keeps
         // its own revision. The rule itself is identical in both, so the fingerprint of the model
         // around it is what no longer matches.
         Model other = w.model;
         other.revision = 2;
         w.assertions.at("xr1").technical_rule_sha = other.rules[0].fingerprint_for(other.fingerprint());
         review(w.assertions.at("xr1"), w.proofs);
       }, unjustified_model},
      {"assertion of another scope", [](World& w) {
         w.assertions.at("xr1").scope = Scope::of_project("o1", "p1");
         // The changed assertion goes through review again, unlike in the next case, where p1's
         // text changes with no new review and the rule loses its validated proofs.
         review(w.assertions.at("xr1"), w.proofs);
       }, unjustified_model},
      {"no visible validated proof set", [](World& w) { w.proofs.at("p1").text += " modifié"; }, unjustified_model},
      {"all its proofs in a scope the access does not see", [](World& w) {
         // The access has no such project, so the assertion stays in the library but its one proof
         // can no longer be seen.
         w.proofs.at("p1").scope = Scope::of_project("o1", "p1");
         review(w.assertions.at("xr1"), w.proofs);
       }, unjustified_model},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Where the assertion of r1 is changed, r2 keeps its own, yet c must still come out unknown.
    // Both conditions hold, so b and c would be derived if the rules ran.
    World world({when_then("r1", fact("a"), "b"), when_then("r2", fact("a"), "c")});
    c.change(world);
    // b is observed true on purpose: as the target of a rule it must lose even that value, while a
    // keeps the one given by its hypothesis.
    const auto outcome = world.evaluate(world.scenario({{"a", true}}, {seen("b", true)}));
    ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
    // Justification is settled before the first pass, so no iteration is counted.
    EXPECT_EQ(outcome->iterations, 0U);
    EXPECT_FALSE(outcome->complete);
    EXPECT_TRUE(outcome->trace.empty());
    EXPECT_EQ(outcome->limitations, c.limitations);
    // Every rule target without a hypothesis is unknown, observed or not.
    EXPECT_EQ(outcome->facts, (FactMap{{"a", T}, {"b", U}, {"c", U}}));
  }
}

// Proof costs are charged rule by rule, before the rules run. Spending the budget exactly is
// allowed, and the first charge beyond it stops the checks and every derivation.
TEST(ImpactEvaluation, ProofBudgetChargesEveryBackedRule) {
  // 16 384 identifiers of absent proofs cost 1024 each: the whole budget.
  const auto costly = [](World& w, const std::string& assertion_id, std::size_t identifiers) {
    // One proof set repeats the same absent identifier, and each repeat is charged. The budget is
    // therefore 16'384 × 1'024 = 16'777'216 units.
    w.assertions.at(assertion_id).proof_sets = {std::vector<std::string>(identifiers, "absent")};
  };
  {
    SCOPED_TRACE("the whole budget, then one more unit");
    World world({when_then("r1", fact("a"), "b"), when_then("r2", fact("a"), "c")});
    // r1 fits the budget to the unit, so its proofs are still looked up and found absent, which
    // adds the unjustified limitation. The ordinary cost of r2 is then what goes over.
    costly(world, "xr1", 16'384);
    const auto outcome = world.evaluate(world.scenario({{"a", true}}));
    ASSERT_TRUE(outcome.has_value());
    // r1 spends it all and, its proofs absent, is not justified; r2 finds nothing left.
    EXPECT_EQ(outcome->limitations, (std::set<std::string>{proofs_spent, unjustified, incomplete_model, insufficient}));
    EXPECT_EQ(outcome->iterations, 0U);
  }
  {
    SCOPED_TRACE("one unit past the budget at the first rule");
    World world({when_then("r1", fact("a"), "b"), when_then("r2", fact("a"), "c")});
    // 16'385 × 1'024 = 16'778'240 units, 1'024 too many. The charge of r1 fails before its proofs
    // are judged, so the unjustified and incomplete-model limitations are both absent.
    costly(world, "xr1", 16'385);
    world.assertions.erase("xr2");  // never reached: no "unjustified" limitation
    const auto outcome = world.evaluate(world.scenario({{"a", true}}));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->limitations, (std::set<std::string>{proofs_spent, insufficient}));
    EXPECT_EQ(outcome->facts, (FactMap{{"a", T}, {"b", U}, {"c", U}}));
    EXPECT_FALSE(outcome->complete);
  }
}

// The clock is read once at the start and again before each rule, in the justification phase as
// well as in the passes. Exactly 500 ms elapsed already counts as spent.
TEST(ImpactEvaluation, TimeBudget) {
  const World world({when_then("r1", fact("a"), "b"), when_then("r2", fact("b"), "c")});
  // c is observed true and is also the target of r2, so a run cut short must turn it back to
  // unknown.
  const Scenario s = world.scenario({{"a", true}}, {seen("c", true)});
  {
    SCOPED_TRACE("500 ms gone before the first rule");
    // The first reading sets the start and the second, taken at the first justification, is
    // already 500 ms later.
    const auto outcome = world.evaluate(s, 100, jumping_after(1));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->limitations, (std::set<std::string>{time_spent, insufficient}));
    EXPECT_EQ(outcome->iterations, 0U);
    EXPECT_EQ(outcome->facts, (FactMap{{"a", T}, {"b", U}, {"c", U}}));
  }
  {
    SCOPED_TRACE("500 ms gone in the second iteration");
    // Readings: the start, two justifications, the two rules of the first iteration.
    const auto outcome = world.evaluate(s, 100, jumping_after(5));
    // The five still readings are used up by the end of the first pass, so the sixth, in the
    // second pass, sees the jump.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->limitations, (std::set<std::string>{time_spent, insufficient}));
    // Only the finished pass is counted. r1 had fired in it, but the trace is emptied together
    // with the derived facts.
    EXPECT_EQ(outcome->iterations, 1U);
    EXPECT_FALSE(outcome->complete);
    EXPECT_TRUE(outcome->trace.empty());
  }
  // The run needs far fewer than 1'000 readings, so time never moves. The same scenario then
  // completes, which shows that the clock alone stopped the other two.
  const auto in_time = world.evaluate(s, 100, jumping_after(1'000));
  ASSERT_TRUE(in_time.has_value());
  EXPECT_TRUE(in_time->complete);
}

TEST(ImpactEvaluation, WorkBudgetOfTwoMillionConditionNodes) {
  // 7812 rules of 256 nodes and one of 128: 2 000 000 nodes, each rule
  // costing 2048 units plus its proof's one byte, within the proof budget.
  for (const std::uint64_t extra : {0U, 1U}) {
    // With extra = 0 the first pass uses the node budget exactly, 7'812 × 256 + 128 = 2'000'000,
    // and the second has nothing left. With extra = 1 the total is 2'000'001 and the first pass
    // cannot finish.
    SCOPED_TRACE(extra);
    std::vector<knowledge::impact::Rule> rules;
    // The all node itself counts, so 255 children make 256 nodes. a is true by hypothesis, so no
    // child can settle the condition early.
    const Condition wide{Condition::Op::all, {}, std::vector<Condition>(255, fact("a"))};
    for (int i = 0; i < 7'812; ++i) rules.push_back(when_then("r" + std::to_string(i), wide, "b"));
    rules.push_back(when_then("last", Condition{Condition::Op::all, {}, std::vector<Condition>(127 + extra, fact("a"))}, "c"));
    // The rules are put straight into the model after construction, so the constructor has none to
    // back. Backing has to wait until p1 has its final text.
    World world;
    world.model.rules = std::move(rules);
    // With one byte the rules cost 7'813 × 2'049 = 16'008'837 units, under the 16'777'216 of the
    // proof budget. A text above 99 bytes would exceed it, and the run would stop for the wrong
    // reason.
    world.proofs.at("p1").text = "x";
    back_rules(world.model, world.assertions, world.proofs);
    // A clock that stands still: the fingerprints of so large a model take longer than the time budget.
    const auto outcome = world.evaluate(world.scenario({{"a", true}}), 100, jumping_after(1'000'000));
    ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
    // A pass counts only when it ends within the budget: one for exactly 2'000'000 nodes, none for
    // one node more.
    EXPECT_EQ(outcome->iterations, extra == 0 ? 1U : 0U);
    EXPECT_FALSE(outcome->complete);
    // Running out of nodes is reported as a lack of convergence. Neither the time nor the proof
    // limitation may appear, or another budget stopped the run.
    EXPECT_EQ(outcome->limitations, (std::set<std::string>{no_convergence, insufficient}));
  }
}

// The same scenario is evaluated three ways: in the project's context, in the library's, and in
// the project's after access to it is gone.
TEST(ImpactEvaluation, InContextObservationsOfTheProject) {
  World world({when_then("r1", fact("a"), "b")});
  Proof project_proof = library_proof("o3");
  project_proof.scope = Scope::of_project("o1", "p1");
  world.proofs.emplace("o3", project_proof);
  world.access.projects.emplace("o1", "p1");
  const Scenario s = world.scenario({}, {seen("a", true, "o3")});
  const auto in_project = knowledge::impact::evaluate_in_context(world.model, s, project_proof.scope, world.access,
                                                                 world.assertions, world.proofs, 100);
  ASSERT_TRUE(in_project.has_value()) << in_project.error().text();
  // The rule and its backing belong to the library, the observation to the project. In context the
  // two combine: a is seen true through o3, so r1 gives b.
  EXPECT_EQ(in_project->facts.at("b"), T);
  // The access still includes the project, so o3 is visible. The plain evaluation refuses it
  // because of its scope, not for want of access.
  const auto in_library = world.evaluate(s);
  ASSERT_FALSE(in_library.has_value());
  EXPECT_EQ(in_library.error().text(), "observation d’un autre périmètre");
  // Access is withdrawn last because both earlier calls depend on it. The refusal then names the
  // model, not the observation's proof, so the context is checked before the observations.
  world.access.projects.clear();
  const auto unseen = knowledge::impact::evaluate_in_context(world.model, s, project_proof.scope, world.access,
                                                             world.assertions, world.proofs, 100);
  ASSERT_FALSE(unseen.has_value());
  EXPECT_EQ(unseen.error().text(), "modèle inaccessible ou version/configuration différente");
}

}  // namespace evaluation_test
