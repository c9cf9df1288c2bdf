// Walk planning from a French question: start entities by labels,
// installations and mention resolutions; ambiguity; the direction read from
// cue words; the relations worth walking; then the walk and its resolutions.
#include "knowledge/traversal.hpp"

#include "knowledge/identifiers.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <utility>

namespace knowledge::traversal {

namespace {

// Turns a question into a plan and runs it. The question's tokens and the mention resolutions
// select candidate entities; if these are ambiguous, the candidates are returned and nothing is
// walked. Otherwise cue words set the direction, a first pass over the assertions finds which
// relations have valid proofs, and execute walks those from the candidates. The resolutions and
// any limitation from the planning are attached last, because execute knows nothing of them.
constexpr std::chrono::milliseconds collection_time{100};
constexpr std::size_t most_candidates = 20;
constexpr std::size_t most_resolutions = 100;

constexpr std::string_view ambiguous_designation =
    "Repère ambigu : préciser l’installation ou le contexte documentaire. Aucun lien technique n’a été parcouru.";
constexpr std::string_view preparation_partial =
    "Préparation du parcours partielle : budget de validation des preuves ou délai atteint.";
constexpr std::string_view mentions_limited = "Trace des mentions limitée à 100 associations ; couverture partielle.";

// Searched as plain substrings of the lowered question, so entries must be in lower case. Both
// forms of the apostrophe are listed because the text is not normalised here.
constexpr std::array<std::string_view, 7> upstream_cues = {"en amont", "qui alimente", "par quoi", "d’où",
                                                           "d'où",     "dépend de",    "depend de"};
constexpr std::array<std::string_view, 5> downstream_cues = {"en aval", "impact", "effet", "conséquence",
                                                             "alimente quoi"};
constexpr std::array<std::string_view, 3> directed_relations = {"depends_on", "protects", "feeds"};

using Tokens = std::set<std::string>;

bool all_within(const Tokens& tokens, const Tokens& among) {
  // Needs both ranges sorted, which std::set ensures. An empty set is within any other, so callers
  // test for empty first.
  return std::ranges::includes(among, tokens);
}

bool holds_any(std::string_view text, std::span<const std::string_view> cues) {
  return std::ranges::any_of(cues, [&](std::string_view cue) { return text.find(cue) != std::string_view::npos; });
}

struct Matched {
  // Both pointers borrow from the caller's resolutions and entities.
  const mentions::Resolution* resolution;
  const Entity* entity;
};

// Steps 3 to 5: the resolutions whose literal is all in the question, and the
// entities the question designates, narrowed to the installations it names.
std::vector<const Entity*> candidates_of(const Tokens& question_tokens, const Tokens& question_labels,
                                         const Access& access, const EntityMap& entities,
                                         const std::vector<Matched>& matched) {
  std::set<std::string_view> designated;
  for (const Matched& m : matched) designated.insert(m.entity->id);
  std::vector<const Entity*> first;
  for (const auto& [id, entity] : entities) {
    if (!access.permits(entity.scope)) continue;
    const Tokens labels = label_tokens(entity.label);
    // An entity qualifies when all tokens of its label are in the question, or when a matched
    // mention points to it.
    if ((!labels.empty() && all_within(labels, question_labels)) || designated.contains(id)) first.push_back(&entity);
  }
  std::vector<const Entity*> in_named_installation;
  for (const Entity* entity : first) {
    const Tokens installation = tokens(entity->installation);
    // The installation is compared with the general tokens of the question, not with its label
    // tokens.
    if (!installation.empty() && all_within(installation, question_tokens)) in_named_installation.push_back(entity);
  }
  // If no candidate lies in a named installation, the list stays whole instead of becoming empty.
  return in_named_installation.empty() ? first : in_named_installation;
}

// Steps 6 and 7: more than 20 candidates, two installations, or two
// entities designated by the same tokens.
bool ambiguous(const std::vector<const Entity*>& candidates, const std::set<std::string_view>& candidate_ids,
               const std::vector<Matched>& matched) {
  if (candidates.size() > most_candidates) return true;
  std::set<std::string_view> installations;
  // The key is the set of tokens, so two labels with the same tokens in another order fall into
  // one group.
  std::map<Tokens, std::set<std::string_view>> groups;
  for (const Entity* entity : candidates) {
    installations.insert(entity->installation);
    groups[label_tokens(entity->label)].insert(entity->id);
  }
  // Mentions go into the same groups as labels: if one candidate is labelled "P1" and a mention
  // "P1" points to another, their group holds two ids and the question is ambiguous.
  for (const Matched& m : matched)
    if (candidate_ids.contains(m.entity->id)) groups[label_tokens(m.resolution->mention.literal)].insert(m.entity->id);
  // Installations are compared as exact text, so two spellings count as two.
  return installations.size() >= 2 || std::ranges::any_of(groups, [](const auto& group) { return group.second.size() >= 2; });
}

bool admitted(std::string_view relation, Direction direction, bool feeding) {
  // The order matters: without a single direction every relation is admitted, even when the
  // question speaks of feeding.
  if (direction == Direction::both) return true;
  if (feeding) return relation == "feeds";
  return std::ranges::find(directed_relations, relation) != directed_relations.end();
}

struct Collected {
  std::set<std::string> relations;
  // False when collection stopped early; the relations found until then are still used.
  bool complete = true;
};

// Step 9: the admitted relations of the visible assertions between entities
// of the release that a visible validated proof set justifies.
Collected collect_relations(Direction direction, bool feeding, const Access& access, const EntityMap& entities,
                            const AssertionMap& assertions, const ProofMap& proofs, const Deadline& deadline) {
  Collected collected;
  // Separate from the allowance execute starts with, so an assertion may be paid for in both
  // passes.
  std::uint64_t validation_left = validation_budget;
  const auto visible_entity = [&](const std::string& id) {
    const auto entity = entities.find(id);
    return entity != entities.end() && access.permits(entity->second.scope);
  };
  for (const auto& [id, assertion] : assertions) {
    if (!admitted(assertion.relation, direction, feeding) || !access.permits(assertion.scope) ||
        !visible_entity(assertion.source) || !visible_entity(assertion.target))
      continue;
    const std::uint64_t cost = validation_cost(assertion, proofs);
    if (cost > validation_left || deadline.passed()) {
      collected.complete = false;
      // Later assertions are not tried even if they cost less, so a relation found only among them
      // is missing from the plan.
      break;
    }
    // One justified assertion is enough to admit its relation for the whole walk.
    if (assertion.visible_proof_set(access, proofs)) collected.relations.insert(assertion.relation);
    validation_left -= cost;
  }
  return collected;
}

}  // namespace

std::expected<Walk, Error> query_with_mentions(std::string_view question, const Access& access,
                                               const EntityMap& entities, const AssertionMap& assertions,
                                               const ProofMap& proofs,
                                               const std::vector<mentions::Resolution>& resolutions,
                                               const MonotonicClock& clock) {
  if (question.size() > 8000 || resolutions.size() > 10'000 || entities.size() > 10'000 ||
      assertions.size() > 20'000 || proofs.size() > 100'000)
    return std::unexpected(Error::budget());
  const Tokens question_tokens = tokens(question);
  const Tokens question_labels = label_tokens(question);

  std::vector<Matched> matched;
  for (const mentions::Resolution& resolution : resolutions) {
    const Tokens literal = label_tokens(resolution.mention.literal);
    // A literal without label tokens is dropped; as an empty set it would match every question.
    if (literal.empty() || !all_within(literal, question_labels)) continue;
    if (const Entity* entity = resolution.current_entity(access, entities, proofs)) matched.push_back({&resolution, entity});
  }
  const std::vector<const Entity*> candidates = candidates_of(question_tokens, question_labels, access, entities, matched);
  std::set<std::string_view> candidate_ids;
  for (const Entity* entity : candidates) candidate_ids.insert(entity->id);

  // Ambiguity is a successful result, not an error: up to 20 candidates, no edges and a limitation
  // asking for precision. Having no candidate isn't ambiguous, and execute then returns an empty,
  // incomplete walk.
  if (ambiguous(candidates, candidate_ids, matched)) {
    Walk walk;
    for (std::size_t i = 0; i < std::min(candidates.size(), most_candidates); ++i) walk.entities.push_back(*candidates[i]);
    walk.limitation = std::string(ambiguous_designation);
    return walk;
  }

  const std::string lowered = common::to_lower_full(question);
  const bool upstream = holds_any(lowered, upstream_cues);
  const bool downstream = holds_any(lowered, downstream_cues);
  // The two are equal when the question has no cue or has both kinds. "Qui alimente la pompe" has
  // an upstream cue only and gives incoming; "qui alimente quoi" has both and gives both
  // directions.
  const Direction direction = upstream == downstream ? Direction::both
                              : upstream             ? Direction::incoming
                                                     : Direction::outgoing;
  // Covers the collection alone; execute sets its own deadline afterwards, so the two delays add
  // up.
  const Deadline deadline(collection_time, clock);
  // A substring test, so "alimenter" counts too. With a single direction it narrows the relations
  // to "feeds".
  const bool feeding = lowered.find("alimente") != std::string::npos || lowered.find("alimentation") != std::string::npos;
  Collected collected = collect_relations(direction, feeding, access, entities, assertions, proofs, deadline);

  // At most 80 nodes and 120 edges, with depth 8 in both directions and 32 in one; these lie
  // within the ranges execute accepts.
  Plan plan{direction, std::move(collected.relations), {80, 120, direction == Direction::both ? 8U : 32U}};
  std::vector<std::string> starts;
  // The ambiguity test has left at most 20 candidates, under both the 100 starts and the 80 nodes
  // that execute would refuse to exceed.
  for (const Entity* entity : candidates) starts.push_back(entity->id);
  std::expected<Walk, Error> walk = execute(starts, plan, access, entities, assertions, proofs, clock);
  if (!walk) return walk;

  if (!collected.complete) {
    walk->complete = false;
    // Replaces any limitation set by execute; the limit on mentions below may replace it in turn,
    // so the last one met is the one reported.
    walk->limitation = std::string(preparation_partial);
  }
  for (const Matched& m : matched)
    if (candidate_ids.contains(m.entity->id)) walk->resolutions.push_back(*m.resolution);
  if (walk->resolutions.size() > most_resolutions) {
    // Keeps the first 100 in the order of the caller's list.
    walk->resolutions.resize(most_resolutions);
    walk->complete = false;
    walk->limitation = std::string(mentions_limited);
  }
  return walk;
}

}  // namespace knowledge::traversal
