// The walk of the knowledge network: the adjacency of the plan's relations,
// breadth-first expansion under the budgets, and the walk records.
#include "knowledge/traversal.hpp"

#include <chrono>
#include <deque>
#include <map>
#include <utility>

namespace knowledge::traversal {

namespace {

// Walks the network of assertions from given entities and returns the entities and edges reached,
// with their proofs. The function execute first indexes the assertions that the plan and the
// access allow, then expands breadth first while budgets for nodes, edges, depth, validation,
// payload and time hold. Oversized input is an error, but a limit met during the walk gives a
// partial result marked incomplete. The record declarations at the end give the JSON form of the
// budget, plan, edges and walk.
constexpr std::chrono::milliseconds walk_time{100};
constexpr std::uint64_t payload_limit = 524'288;
constexpr std::string_view partial_coverage =
    "Couverture partielle : aucune entité résolue ou limite de parcours/preuves/temps atteinte.";

// An assertion listed under one of its ends, with the entity at the other end.
struct Link {
  // Both pointers borrow from the assertion map, which must outlive the adjacency.
  const Assertion* assertion;
  const std::string* other;
};

using Adjacency = std::map<std::string_view, std::vector<Link>, std::less<>>;

bool budget_ok(const Budget& budget) {
  return budget.nodes >= 1 && budget.nodes <= 1000 && budget.edges >= 1 && budget.edges <= 5000 &&
         budget.depth >= 1 && budget.depth <= 64;
}

// Walkable assertions under the ends they are followed from, each list in
// ascending order of assertion id. "depends_on" flows from its target to
// its source: when A depends on B, B feeds A.
Adjacency adjacency_of(const Plan& plan, const Access& access, const EntityMap& visible,
                       const AssertionMap& assertions) {
  // The keys are views of ids held in the assertion map, not copies.
  Adjacency adjacency;
  for (const auto& [id, assertion] : assertions) {
    if (!plan.relations.contains(assertion.relation) || !visible.contains(assertion.source) ||
        !visible.contains(assertion.target) || !access.permits(assertion.scope))
      continue;
    // For "pump depends_on panel" the flow runs from panel to pump, so an incoming walk from the
    // pump reaches the panel.
    const bool reversed = assertion.relation == "depends_on";
    const std::string& flow_source = reversed ? assertion.target : assertion.source;
    const std::string& flow_target = reversed ? assertion.source : assertion.target;
    // With both directions the assertion is listed under each end.
    if (plan.direction != Direction::incoming) adjacency[flow_source].push_back({&assertion, &flow_target});
    if (plan.direction != Direction::outgoing) adjacency[flow_target].push_back({&assertion, &flow_source});
  }
  return adjacency;
}

std::uint64_t payload_of(const std::vector<Proof>& proofs) {
  std::uint64_t payload = 0;
  // Counts 1024 for each proof besides its text: two proofs of 100 and 300 bytes make 2448.
  // Saturation keeps a huge sum from wrapping to a small one.
  for (const Proof& proof : proofs) payload = saturating_add(payload, saturating_add(1024, proof.text.size()));
  return payload;
}

}  // namespace

std::expected<Walk, Error> execute(const std::vector<std::string>& starts, const Plan& plan, const Access& access,
                                   const EntityMap& entities, const AssertionMap& assertions, const ProofMap& proofs,
                                   const MonotonicClock& clock) {
  if (starts.size() > 100 || !budget_ok(plan.budget) || entities.size() > 10'000 || assertions.size() > 20'000 ||
      proofs.size() > 100'000)
    return std::unexpected(Error::budget());
  const Deadline deadline(walk_time, clock);
  const EntityMap visible = visible_entities(entities, access);
  const Adjacency adjacency = adjacency_of(plan, access, visible, assertions);

  std::set<std::string> visited;
  std::deque<std::pair<std::string, std::uint32_t>> queue;  // entity and its depth
  for (const std::string& start : starts) {
    // A start that is unknown, not visible or repeated is passed over without an error.
    if (!visible.contains(start) || !visited.insert(start).second) continue;
    // Too many distinct starts is an error, not a partial walk: 81 visible starts with a budget of
    // 80 nodes are refused.
    if (visited.size() > plan.budget.nodes) return std::unexpected(Error::budget());
    queue.emplace_back(start, 0);
  }

  Walk walk;
  std::uint64_t validation_left = validation_budget;
  std::uint64_t payload = 0;
  bool limits_kept = true;
  std::set<std::string_view> used;
  bool stopped = false;
  while (!queue.empty() && !stopped) {
    // The pair is moved into a local before the pop destroys the front element.
    const auto [entity, depth] = std::move(queue.front());
    queue.pop_front();
    const auto links = adjacency.find(entity);
    if (links == adjacency.end()) continue;
    for (const Link& link : links->second) {
      const Assertion& assertion = *link.assertion;
      // Each assertion gives at most one edge, though it may be listed under both ends.
      if (used.contains(assertion.id)) continue;
      const std::uint64_t cost = validation_cost(assertion, proofs);
      // The cost is checked before the proofs are examined. Running out here ends the whole walk,
      // since the flag also stops the outer loop.
      if (cost > validation_left || deadline.passed()) {
        limits_kept = false;
        stopped = true;
        break;
      }
      validation_left -= cost;
      std::optional<std::vector<Proof>> justifying = assertion.visible_proof_set(access, proofs);
      // An assertion without a visible proof set is left out and doesn't make the walk partial,
      // but its cost stays spent.
      if (!justifying) continue;
      const std::uint64_t set_payload = payload_of(*justifying);
      const bool other_visited = visited.contains(*link.other);
      // With a depth budget of 1, the starts at depth 0 give edges and their neighbours don't. An
      // edge to an entity already visited takes no node, so it can still fit when the nodes are
      // used up.
      if (saturating_add(payload, set_payload) > payload_limit || depth >= plan.budget.depth ||
          walk.edges.size() >= plan.budget.edges || (!other_visited && visited.size() >= plan.budget.nodes)) {
        limits_kept = false;
        // Goes on instead of stopping, because a later link may have smaller proofs or lead to a
        // visited entity.
        continue;
      }
      used.insert(assertion.id);
      walk.edges.push_back({assertion.id, assertion.source, assertion.target, assertion.relation,
                            assertion.conditions, std::move(*justifying)});
      payload += set_payload;
      if (!other_visited) {
        // Marked when queued, not when expanded, so an entity enters the queue once and at its
        // smallest depth.
        visited.insert(*link.other);
        queue.emplace_back(*link.other, depth + 1);
      }
    }
  }

  walk.entities = entities_of(visited, visible);
  // A walk with no visible start is incomplete even though no limit was met.
  walk.complete = !visited.empty() && limits_kept;
  if (!walk.complete) walk.limitation = std::string(partial_coverage);
  walk.plan = plan;
  return walk;
}

const common::Record<Budget>& Budget::record() {
  static const common::Record<Budget> declaration{"Budget", {
      common::required("nodes", &Budget::nodes),
      common::required("edges", &Budget::edges),
      common::required("depth", &Budget::depth),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return declaration;
}

const common::Record<Plan>& Plan::record() {
  static const common::Record<Plan> declaration{"Plan", {
      common::required("direction", &Plan::direction),
      common::required("relations", &Plan::relations),
      common::required("budget", &Plan::budget),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return declaration;
}

const common::Record<Edge>& Edge::record() {
  // An edge holds its proofs in full, not their ids; these are what execute counts as payload.
  static const common::Record<Edge> declaration{"Edge", {
      common::required("id", &Edge::id),
      common::required("source", &Edge::source),
      common::required("target", &Edge::target),
      common::required("relation", &Edge::relation),
      common::required("conditions", &Edge::conditions),
      common::required("proofs", &Edge::proofs),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return declaration;
}

const common::Record<Walk>& Walk::record() {
  // The limitation and the plan are optional: a complete walk has no limitation, and the planner
  // returns ambiguous walks without a plan.
  static const common::Record<Walk> declaration{"Walk", {
      common::required("entities", &Walk::entities),
      common::required("edges", &Walk::edges),
      common::required("complete", &Walk::complete),
      common::optional("limitation", &Walk::limitation),
      common::optional("plan", &Walk::plan),
      common::required("resolutions", &Walk::resolutions),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return declaration;
}

}  // namespace knowledge::traversal
