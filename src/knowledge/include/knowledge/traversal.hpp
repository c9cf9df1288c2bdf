// Walks of the knowledge network: from start entities along validated
// assertions whose proofs the caller may see, downstream, upstream or both,
// under budgets of nodes, edges, depth, proof work and time (execute); and
// the walk a French question asks for, its start entities found through
// labels, installations and mention resolutions, ambiguity refused
// (query_with_mentions).
//
//   const auto walk = knowledge::traversal::query_with_mentions(
//       "Qu'est-ce qui alimente le signal S12 ?", access, release.entities,
//       release.assertions, release.proofs, release.mentions);
//
// JSON forms (written with every member, absent values as null): Budget
// {"nodes","edges","depth"}, Direction "outgoing" / "incoming" / "both",
// Plan {"direction","relations","budget"}, Edge {"id","source","target",
// "relation","conditions","proofs"}, Walk {"entities","edges","complete",
// "limitation","plan","resolutions"}. Pure; safe on any thread.
#pragma once

#include "common/record.hpp"
#include "knowledge/assertion.hpp"
#include "knowledge/deadline.hpp"
#include "knowledge/entity.hpp"
#include "knowledge/error.hpp"
#include "knowledge/label_tokens.hpp"
#include "knowledge/mentions.hpp"
#include "knowledge/proof.hpp"
#include "knowledge/scope.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge::traversal {

/// The validation cost (validation_cost) a walk, and the relation
/// collection of its planning, may spend.
inline constexpr std::uint64_t validation_budget = 16'777'216;

struct Budget {
  std::uint32_t nodes = 0;  // 1 to 1000, start entities included
  std::uint32_t edges = 0;  // 1 to 5000
  std::uint32_t depth = 0;  // 1 to 64 hops

  static const common::Record<Budget>& record();
  friend bool operator==(const Budget& a, const Budget& b) { return common::record_equal(a, b); }
};

/// outgoing: from cause to effect (downstream); incoming: from effect to cause.
enum class Direction : std::uint8_t { outgoing, incoming, both };
constexpr common::Enumeration<Direction, 3> json_enumeration(Direction) {
  return {"Direction", {"outgoing", "incoming", "both"}};
}

struct Plan {
  Direction direction = Direction::both;
  std::set<std::string> relations;  // only these are walked
  Budget budget;

  static const common::Record<Plan>& record();
  friend bool operator==(const Plan& a, const Plan& b) { return common::record_equal(a, b); }
};

/// One assertion taken, with its own source and target whichever way it was followed.
struct Edge {
  std::string id;
  std::string source;
  std::string target;
  std::string relation;
  std::vector<std::string> conditions;
  std::vector<Proof> proofs;  // the proof set that justified it

  static const common::Record<Edge>& record();
  friend bool operator==(const Edge& a, const Edge& b) { return common::record_equal(a, b); }
};

struct Walk {
  std::vector<Entity> entities;  // ascending by id
  std::vector<Edge> edges;       // in the order taken
  bool complete = false;
  std::optional<std::string> limitation;  // present exactly when not complete
  std::optional<Plan> plan;
  std::vector<mentions::Resolution> resolutions;

  static const common::Record<Walk>& record();
  friend bool operator==(const Walk& a, const Walk& b) { return common::record_equal(a, b); }
};

/// Breadth first from `starts`, in their order; "Budget dépassé" only for
/// inputs past the fixed limits or more visible starts than the node budget.
std::expected<Walk, Error> execute(const std::vector<std::string>& starts, const Plan& plan, const Access& access,
                                   const EntityMap& entities, const AssertionMap& assertions, const ProofMap& proofs,
                                   const MonotonicClock& clock = steady_now);

/// The walk `question` asks for, with the resolutions that tie it to its start
/// entities; "Budget dépassé" only for inputs past the fixed limits.
std::expected<Walk, Error> query_with_mentions(std::string_view question, const Access& access,
                                               const EntityMap& entities, const AssertionMap& assertions,
                                               const ProofMap& proofs,
                                               const std::vector<mentions::Resolution>& resolutions,
                                               const MonotonicClock& clock = steady_now);

}  // namespace knowledge::traversal
