// Impact evaluation: admission, seeding, justification of the rules, the
// iterations to a fixed point and the closing limitations.
#include "knowledge/evaluation.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge::impact {

namespace {

// Counted from the start of evaluate_in_context, so admission and seeding use it up too, although
// it is first tested in justify.
constexpr std::chrono::milliseconds time_budget{500};
// Measured in the units of validation_cost and shared by all the rules of one evaluation.
constexpr std::uint64_t proof_budget = 16'777'216;
// Bounds condition nodes times rounds: a model whose conditions total 10,000 nodes gets at most
// 200 rounds.
constexpr std::uint64_t work_budget = 2'000'000;

constexpr std::string_view out_of_date = "Certaines observations ne sont pas valides à la date du scénario.";
constexpr std::string_view unjustified = "Des règles ne disposent pas de preuves validées accessibles.";
constexpr std::string_view proofs_spent = "Budget de preuves atteint : résultats dérivés indéterminés.";
constexpr std::string_view time_spent = "Budget de temps atteint : résultats dérivés indéterminés.";
constexpr std::string_view incomplete_model =
    "Modèle incomplet : une règle non justifiée pourrait modifier ou contredire les conséquences.";
constexpr std::string_view no_convergence = "Budget de convergence atteint : résultats dérivés indéterminés.";
constexpr std::string_view insufficient = "Topologie, conditions ou observations insuffisantes pour certains états.";
constexpr std::string_view contradictory =
    "Preuves contradictoires : aucune conclusion opérationnelle sur les états concernés.";

// The rule pointer borrows from model.rules, so the model must outlive this record; the proofs are
// held here by value.
struct Justified {
  const Rule* rule;
  std::vector<Proof> proofs;
};

Error invalid(std::string_view message) { return Error::invalid(message); }

// Steps 2 to 5: who may ask, about which model, within which limits.
Checked admit(const Model& model, const Scenario& scenario, const Scope& context, const Access& access,
              std::uint32_t iteration_limit) {
  // Access to the model and to the context is required before anything else is looked at, and a
  // revision or configuration mismatch gives the same message as a refusal.
  if (!access.permits(model.scope) || !access.permits(context) || scenario.model_revision != model.revision ||
      scenario.configuration != model.configuration)
    return std::unexpected(invalid("modèle inaccessible ou version/configuration différente"));
  if (Checked checked = model.validate(); !checked) return checked;
  if (common::is_blank(scenario.id) || scenario.id.size() > 128)
    return std::unexpected(invalid("identifiant de scénario invalide"));
  // Excess size is a budget error, unlike the invalid input above. The lower bound on
  // iteration_limit matters to iterate, which compares it with a count that is already at least 1.
  if (model.facts.size() > 10'000 || model.rules.size() > 20'000 || scenario.observations.size() > 20'000 ||
      iteration_limit < 1 || iteration_limit > 1000)
    return std::unexpected(Error::budget());
  return {};
}

// Steps 7 to 9: every fact unknown, then the observations valid at the
// scenario's date combined, then the hypotheses set outright.
std::expected<FactMap, Error> seed(const Model& model, const Scenario& scenario, const Scope& context,
                                   const Access& access, const ProofMap& proofs, std::set<std::string>& limitations) {
  FactMap facts;
  for (const std::string& fact : model.facts) facts.emplace(fact, Truth::unknown);
  for (const Observation& observation : scenario.observations) {
    const auto fact = facts.find(observation.fact);
    if (fact == facts.end()) return std::unexpected(invalid("observation hors topologie"));
    const auto proof = proofs.find(observation.proof_id);
    // A missing proof is passed as null. The scope test below dereferences the iterator, so it
    // depends on usable_proof turning null down.
    if (!usable_proof(proof == proofs.end() ? nullptr : &proof->second, access))
      return std::unexpected(invalid("preuve d’observation inaccessible"));
    // Access is not enough: the proof's scope must equal the context.
    if (!(proof->second.scope == context)) return std::unexpected(invalid("observation d’un autre périmètre"));
    // Both ends of the validity period are included. The test comes after the proof checks, so an
    // outdated observation with an unusable proof still fails the evaluation, while one with a
    // good proof merely adds a limitation.
    if (scenario.at < observation.observed_at || scenario.at > observation.valid_until) {
      limitations.emplace(out_of_date);
      continue;
    }
    // Combined rather than assigned, so several observations of one fact all weigh on its value.
    fact->second = combine(fact->second, of_value(observation.value));
  }
  for (const auto& [name, value] : scenario.hypotheses) {
    const auto fact = facts.find(name);
    if (fact == facts.end()) return std::unexpected(invalid("hypothèse hors topologie"));
    // Plain assignment, made after the observations: a hypothesis replaces whatever they gave.
    fact->second = of_value(value);
  }
  return facts;
}

// An unjustified rule clears every_rule_justified and the scan goes on; running out of proofs or
// time stops it and leaves rules partial. The caller iterates when none of the three conditions
// has occurred.
struct Justification {
  std::vector<Justified> rules;
  bool every_rule_justified = true;
  bool proofs_exhausted = false;
  bool timed_out = false;
};

// Step 11: the rules a validated assertion of the model's scope, carrying the
// rule's fingerprint, justifies with proofs the caller may see.
Justification justify(const Model& model, const Access& access, const AssertionMap& assertions,
                      const ProofMap& proofs, const Deadline& deadline, std::set<std::string>& limitations) {
  Justification result;
  const std::string model_fingerprint = model.fingerprint();
  std::uint64_t budget_left = proof_budget;
  for (const Rule& rule : model.rules) {
    if (deadline.passed()) {
      result.timed_out = true;
      break;
    }
    const auto found = assertions.find(rule.assertion_id);
    const Assertion* assertion = found == assertions.end() ? nullptr : &found->second;
    if (!backs_rule(assertion, model, rule, model_fingerprint)) {
      // limitations is a set, so the message appears once however many rules fail.
      limitations.emplace(unjustified);
      result.every_rule_justified = false;
      continue;
    }
    // The cost is charged before the proof set is built. A cost equal to what is left is accepted
    // and brings the budget to 0; since a larger one has already stopped the loop, the subtraction
    // cannot wrap.
    const std::uint64_t cost = validation_cost(*assertion, proofs);
    if (cost > budget_left) {
      result.proofs_exhausted = true;
      break;
    }
    budget_left -= cost;
    std::optional<std::vector<Proof>> visible = assertion->visible_proof_set(access, proofs);
    if (!visible) {
      limitations.emplace(unjustified);
      result.every_rule_justified = false;
      continue;
    }
    result.rules.push_back({&rule, std::move(*visible)});
  }
  return result;
}

// The default values also describe a run that never took place, which evaluate_in_context uses
// when it skips iterate.
struct Iterations {
  std::uint64_t count = 0;
  bool complete = false;
  bool timed_out = false;
};

// Step 12: each iteration evaluates every justified rule against the facts as
// they stood at its start; a fixed point ends the run complete.
Iterations iterate(FactMap& facts, const std::vector<Justified>& justified, const Hypotheses& hypotheses,
                   std::uint64_t total_condition_size, std::uint32_t iteration_limit, const Deadline& deadline,
                   std::map<std::string, Trace, std::less<>>& trace) {
  Iterations run;
  for (std::uint64_t round = 0;; ++round) {
    // Dividing avoids an overflowing product, and the zero test avoids dividing by zero. With
    // 300,000 nodes the quotient is 6: rounds 0 to 5 run, then 7 > 6 returns with a count of 6 and
    // complete still false.
    if (total_condition_size != 0 && round + 1 > work_budget / total_condition_size) return run;
    // Rules read facts and write to next, so no rule sees what another derived in the same round.
    FactMap next = facts;
    for (const Justified& entry : justified) {
      if (deadline.passed()) {
        run.timed_out = true;
        return run;
      }
      const Rule& rule = *entry.rule;
      const Truth condition = rule.when.evaluate(facts);
      // A condition that is neither true nor in conflict derives nothing; in particular it does
      // not make the target false.
      if (condition != Truth::true_ && condition != Truth::conflict) continue;
      const Truth derived = condition == Truth::conflict ? Truth::conflict : of_value(rule.value);
      // A hypothesis keeps its value against the rules, yet the rule that fired is still traced.
      // For other targets, the dereference needs the target to be among the model's facts.
      if (!hypotheses.contains(rule.target)) {
        Truth& target = next.find(rule.target)->second;
        target = combine(target, derived);
      }
      // The proofs are stored when the rule first fires; later rounds just refresh the condition,
      // so the trace shows the latest one under which it fired.
      const auto traced = trace.find(rule.id);
      if (traced == trace.end())
        trace.emplace(rule.id, Trace{rule.id, rule.assertion_id, rule.target, condition, entry.proofs});
      else
        traced->second.condition = condition;
    }
    run.count = round + 1;
    // Tested before the limit, so a fixed point found on the last permitted round is complete. The
    // round that confirms it is counted: if the first round sets one fact and nothing follows from
    // it, the count is 2, and a limit of 1 would end incomplete.
    if (next == facts) {
      run.complete = true;
      return run;
    }
    facts = std::move(next);
    if (run.count == iteration_limit) return run;
  }
}

}  // namespace

std::expected<Outcome, Error> evaluate_in_context(const Model& model, const Scenario& scenario, const Scope& context,
                                                  const Access& access, const AssertionMap& assertions,
                                                  const ProofMap& proofs, std::uint32_t iteration_limit,
                                                  const MonotonicClock& clock) {
  const Deadline deadline(time_budget, clock);
  if (Checked admitted = admit(model, scenario, context, access, iteration_limit); !admitted)
    return std::unexpected(admitted.error());
  std::uint64_t total_condition_size = 0;
  for (const Rule& rule : model.rules) {
    std::uint64_t nodes = 0;
    (void)rule.when.check(model.facts, 0, nodes);  // passed within validate: only the count is new
    // The sum is the cost of one round, which iterate sets against work_budget.
    total_condition_size += nodes;
  }

  std::set<std::string> limitations;
  std::expected<FactMap, Error> seeded = seed(model, scenario, context, access, proofs, limitations);
  if (!seeded) return std::unexpected(seeded.error());
  FactMap facts = std::move(*seeded);

  const Justification justification = justify(model, access, assertions, proofs, deadline, limitations);
  bool timed_out = justification.timed_out;
  std::map<std::string, Trace, std::less<>> trace;
  Iterations run;
  // All or nothing: one unjustified rule is enough to skip the iterations, since it might have
  // changed or contradicted what the others derive.
  if (justification.every_rule_justified && !justification.proofs_exhausted && !timed_out) {
    run = iterate(facts, justification.rules, scenario.hypotheses, total_condition_size, iteration_limit, deadline,
                  trace);
    timed_out = run.timed_out;
  }

  if (justification.proofs_exhausted) limitations.emplace(proofs_spent);
  if (timed_out) limitations.emplace(time_spent);
  if (!justification.every_rule_justified) limitations.emplace(incomplete_model);
  // Without a fixed point no derived value is kept. Targets of rules go back to unknown, even
  // those with an observation, while hypotheses and facts that no rule targets keep their values.
  // The iteration count stays in the outcome.
  if (!run.complete) {
    trace.clear();
    // Covers both the iteration limit and the work budget, the two ends that iterate reports
    // without a flag of their own.
    if (justification.every_rule_justified && !justification.proofs_exhausted && !timed_out)
      limitations.emplace(no_convergence);
    for (const Rule& rule : model.rules)
      if (!scenario.hypotheses.contains(rule.target)) facts.find(rule.target)->second = Truth::unknown;
  }
  const auto any_is = [&](Truth truth) {
    return std::ranges::any_of(facts, [&](const auto& entry) { return entry.second == truth; });
  };
  // Looked at after the reset above, so the facts it returned to unknown count here.
  if (any_is(Truth::unknown)) limitations.emplace(insufficient);
  if (any_is(Truth::conflict)) limitations.emplace(contradictory);

  Outcome outcome;
  outcome.model_id = model.id;
  outcome.model_revision = scenario.model_revision;
  outcome.configuration = model.configuration;
  outcome.scenario_id = scenario.id;
  outcome.at = scenario.at;
  outcome.facts = std::move(facts);
  outcome.hypotheses = scenario.hypotheses;
  // The map is keyed by rule id, so the trace comes out in id order and not in order of firing.
  for (auto& [rule_id, entry] : trace) outcome.trace.push_back(std::move(entry));
  outcome.iterations = run.count;
  outcome.complete = run.complete;
  outcome.limitations = std::move(limitations);
  return outcome;
}

std::expected<Outcome, Error> evaluate(const Model& model, const Scenario& scenario, const Access& access,
                                       const AssertionMap& assertions, const ProofMap& proofs,
                                       std::uint32_t iteration_limit, const MonotonicClock& clock) {
  // The model's own scope serves as the context, so the proof of each observation must have
  // exactly that scope.
  return evaluate_in_context(model, scenario, model.scope, access, assertions, proofs, iteration_limit, clock);
}

}  // namespace knowledge::impact
