// Walks of the knowledge network and walk planning from a question: limits,
// orientation, budgets, proof sets, candidates, ambiguity, direction cues,
// relation collection and the resolutions attached.
#include "knowledge_fixtures.hpp"

#include "knowledge/identifiers.hpp"
#include "knowledge/traversal.hpp"

#include "common/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace traversal_test {

using namespace knowledge_fixtures;
using knowledge::traversal::Budget;
using knowledge::traversal::Direction;
using knowledge::traversal::Plan;
using knowledge::traversal::Walk;

constexpr const char* partial_coverage =
    "Couverture partielle : aucune entité résolue ou limite de parcours/preuves/temps atteinte.";
constexpr const char* ambiguous_designation =
    "Repère ambigu : préciser l’installation ou le contexte documentaire. Aucun lien technique n’a été parcouru.";
constexpr const char* preparation_partial =
    "Préparation du parcours partielle : budget de validation des preuves ou délai atteint.";
constexpr const char* mentions_limited = "Trace des mentions limitée à 100 associations ; couverture partielle.";

/// Library entities A to E and validated assertions between them, each
/// resting on proof p1.
struct Network {
  EntityMap entities;
  AssertionMap assertions;
  ProofMap proofs;
  Access access = library_access();

  // Library inherits p1, and resolve_s12 looks for the literal S12 in its text, so the sentence
  // must keep naming it.
  Network() {
    proofs.emplace("p1", library_proof("p1", "Le signal S12 est alimenté par le poste."));
    for (const char* id : {"A", "B", "C", "D", "E"}) entities.emplace(id, library_entity(id, std::string("Objet ") + id));
  }

  // Stores an assertion under `id`, replacing one already there, and returns the stored one so
  // that a test can alter it after its review. The tests put the proofs named in `sets` into the
  // map beforehand.
  Assertion& link(const std::string& id, const std::string& source, const std::string& target, std::string relation,
                  std::vector<std::vector<std::string>> sets = {{"p1"}}) {
    Assertion assertion = validated_assertion(id, source, target, std::move(sets), proofs);
    assertion.relation = std::move(relation);
    // The relation is set after validated_assertion has run, so the review is done again over the
    // final content; an assertion altered after its review is left out of a walk, as ac shows
    // below.
    review(assertion, proofs);
    return assertions.insert_or_assign(id, std::move(assertion)).first->second;
  }

  std::expected<Walk, knowledge::Error> walk(std::vector<std::string> starts, const Plan& plan,
                                             const knowledge::MonotonicClock& clock = knowledge::steady_now) const {
    return knowledge::traversal::execute(starts, plan, access, entities, assertions, proofs, clock);
  }
};

// A Budget lists nodes, edges, then depth. The default of 100, 100 and 10 is ample for five
// entities, so a walk cut short under it was cut by some other limit.
Plan plan(Direction direction, std::set<std::string> relations = {"feeds", "depends_on"}, Budget budget = {100, 100, 10}) {
  return {direction, std::move(relations), budget};
}

std::vector<std::string> ids_of(const std::vector<Entity>& entities) {
  std::vector<std::string> ids;
  for (const Entity& e : entities) ids.push_back(e.id);
  return ids;
}

std::vector<std::string> ids_of(const std::vector<knowledge::traversal::Edge>& edges) {
  std::vector<std::string> ids;
  for (const auto& e : edges) ids.push_back(e.id);
  return ids;
}

// Gives the same instant for the first `still` readings, then one 100 ms later. With still = 1,
// the first reading finds 0 < 1 and gives the start; the second finds 1 < 1 false and gives the
// start + 100 ms.
knowledge::MonotonicClock jumping_after(int still) {
  // The count is held by pointer so that copies of the clock share it; held by value, it would
  // advance separately in each copy, and the lambda, not being mutable, could not change it.
  auto readings = std::make_shared<int>(0);
  return [readings, still] {
    const auto start = std::chrono::steady_clock::time_point{};
    return (*readings)++ < still ? start : start + std::chrono::milliseconds(100);
  };
}

// Each case alters a new network, the single start A and the default plan, so no change reaches
// the next case. The pairs 100 and 101 starts, 1000 and 1001 nodes, 64 and 65 levels set an
// accepted value beside the first refused one.
TEST(TraversalExecute, InputsPastTheLimitsAreRefused) {
  struct Case {
    const char* what;
    void (*change)(Network&, std::vector<std::string>&, Plan&);
    bool refused;
  };
  // The start limit counts entries before duplicates are merged: 101 times A is refused, though it
  // names one entity.
  const Case cases[] = {
      {"plain", [](Network&, std::vector<std::string>&, Plan&) {}, false},
      {"100 starts", [](Network&, std::vector<std::string>& s, Plan&) { s.assign(100, "A"); }, false},
      {"101 starts", [](Network&, std::vector<std::string>& s, Plan&) { s.assign(101, "A"); }, true},
      {"node budget 0", [](Network&, std::vector<std::string>&, Plan& p) { p.budget.nodes = 0; }, true},
      {"node budget 1000", [](Network&, std::vector<std::string>&, Plan& p) { p.budget.nodes = 1000; }, false},
      {"node budget 1001", [](Network&, std::vector<std::string>&, Plan& p) { p.budget.nodes = 1001; }, true},
      {"edge budget 0", [](Network&, std::vector<std::string>&, Plan& p) { p.budget.edges = 0; }, true},
      {"edge budget 5001", [](Network&, std::vector<std::string>&, Plan& p) { p.budget.edges = 5001; }, true},
      {"depth 0", [](Network&, std::vector<std::string>&, Plan& p) { p.budget.depth = 0; }, true},
      {"depth 64", [](Network&, std::vector<std::string>&, Plan& p) { p.budget.depth = 64; }, false},
      {"depth 65", [](Network&, std::vector<std::string>&, Plan& p) { p.budget.depth = 65; }, true},
      {"10001 entities", [](Network& n, std::vector<std::string>&, Plan&) {
         // The five entities A to E are already there: 5 + 9,996 = 10,001. The map's keys make the
         // count, since the added entities share the id z.
         for (int i = 0; i < 9'996; ++i) n.entities.emplace("z" + std::to_string(i), library_entity("z"));
       }, true},
      {"20001 assertions", [](Network& n, std::vector<std::string>&, Plan&) {
         for (int i = 0; i < 20'001; ++i) n.assertions.emplace("z" + std::to_string(i), Assertion{});
       }, true},
      {"100001 proofs", [](Network& n, std::vector<std::string>&, Plan&) {
         for (int i = 0; i < 100'000; ++i) n.proofs.emplace("z" + std::to_string(i), Proof{});
       }, true},
      {"three starts for two nodes", [](Network&, std::vector<std::string>& s, Plan& p) {
         s = {"A", "B", "C"};
         p.budget.nodes = 2;
       }, true},
      {"one start thrice for two nodes", [](Network&, std::vector<std::string>& s, Plan& p) {
         // Three entries but one entity, so one node of the two is used: duplicates are merged
         // before this check, unlike for the limit of 100 starts.
         s = {"A", "A", "A"};
         p.budget.nodes = 2;
       }, false},
      {"invisible starts do not count", [](Network& n, std::vector<std::string>& s, Plan& p) {
         // C moves out of the access's view and Z is no entity, which leaves A and B for the two
         // nodes.
         n.entities.at("C").scope = Scope::of_project("o1", "p1");
         s = {"A", "B", "C", "Z"};
         p.budget.nodes = 2;
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Network network;
    std::vector<std::string> starts = {"A"};
    Plan p = plan(Direction::both);
    c.change(network, starts, p);
    const auto walk = network.walk(starts, p);
    EXPECT_EQ(!walk.has_value(), c.refused);
    if (!walk) {
      EXPECT_EQ(walk.error().text(), "Budget dépassé");
    }
  }
}

// feeds flows from source to target, depends_on from target to source, so the first two links form
// one flow A → B → C. Entities come back sorted by id, while edges keep the order in which the
// walk met them: upstream from C, cb comes before ab.
TEST(TraversalExecute, FollowsTheFlowOfEachRelation) {
  Network network;
  network.link("ab", "A", "B", "feeds");
  network.link("cb", "C", "B", "depends_on");  // B feeds C
  network.link("cd", "C", "D", "protects");
  struct Case {
    const char* what;
    std::vector<std::string> starts;
    Direction direction;
    std::set<std::string> relations;
    std::vector<std::string> entities;
    std::vector<std::string> edges;
  };
  // Downstream from C finds nothing, since cb leads into C and cd is not asked for; upstream from
  // B with depends_on alone finds nothing either, since cb leads away from B. An edge between two
  // starts is reported once.
  const Case cases[] = {
      {"downstream from A", {"A"}, Direction::outgoing, {"feeds", "depends_on"}, {"A", "B", "C"}, {"ab", "cb"}},
      {"upstream from C", {"C"}, Direction::incoming, {"feeds", "depends_on"}, {"A", "B", "C"}, {"cb", "ab"}},
      {"downstream from C", {"C"}, Direction::outgoing, {"feeds", "depends_on"}, {"C"}, {}},
      {"upstream from B, depends_on alone", {"B"}, Direction::incoming, {"depends_on"}, {"B"}, {}},
      {"both from B", {"B"}, Direction::both, {"feeds", "depends_on", "protects"}, {"A", "B", "C", "D"}, {"ab", "cb", "cd"}},
      {"no relation", {"B", "A"}, Direction::both, {}, {"A", "B"}, {}},
      {"both between two starts", {"A", "B"}, Direction::both, {"feeds"}, {"A", "B"}, {"ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto walk = network.walk(c.starts, plan(c.direction, c.relations));
    ASSERT_TRUE(walk.has_value());
    EXPECT_EQ(ids_of(walk->entities), c.entities);
    EXPECT_EQ(ids_of(walk->edges), c.edges);
    EXPECT_TRUE(walk->complete);
    EXPECT_EQ(walk->limitation, std::nullopt);
    EXPECT_EQ(walk->plan, plan(c.direction, c.relations));
  }
  const auto walk = network.walk({"B"}, plan(Direction::outgoing));
  ASSERT_TRUE(walk.has_value());
  ASSERT_EQ(walk->edges.size(), 1U);
  EXPECT_EQ(walk->edges[0].source, "C");  // stored ends, not the flow
  EXPECT_EQ(walk->edges[0].target, "B");
  EXPECT_EQ(walk->edges[0].proofs, std::vector<Proof>{network.proofs.at("p1")});
}

TEST(TraversalExecute, LimitsLeaveOutAssertionsAndMarkTheWalk) {
  struct Case {
    const char* what;
    std::vector<std::string> starts;
    Budget budget;
    std::vector<std::string> entities;
    std::vector<std::string> edges;
    bool complete;
  };
  // Over the chain A → B → C, depth 1 drops bc, while depth 2 reaches the end with nothing left
  // out, hence complete. With two nodes, the starts A and B use up the budget: ab joins nodes
  // already held and is kept, bc would need a third.
  const Case cases[] = {
      {"depth 1", {"A"}, {100, 100, 1}, {"A", "B"}, {"ab"}, false},
      {"depth 2", {"A"}, {100, 100, 2}, {"A", "B", "C"}, {"ab", "bc"}, true},
      {"one edge", {"A"}, {100, 1, 5}, {"A", "B"}, {"ab"}, false},
      {"nodes of the starts", {"B", "A"}, {2, 100, 5}, {"A", "B"}, {"ab"}, false},
      {"no visible start", {"Z"}, {100, 100, 5}, {}, {}, false},
  };
  Network network;
  network.link("ab", "A", "B", "feeds");
  network.link("bc", "B", "C", "feeds");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto walk = network.walk(c.starts, plan(Direction::outgoing, {"feeds"}, c.budget));
    ASSERT_TRUE(walk.has_value());
    EXPECT_EQ(ids_of(walk->entities), c.entities);
    EXPECT_EQ(ids_of(walk->edges), c.edges);
    EXPECT_EQ(walk->complete, c.complete);
    EXPECT_EQ(walk->limitation, c.complete ? std::nullopt : std::optional<std::string>(partial_coverage));
  }
}

TEST(TraversalExecute, ProofSetsValidationAndPayload) {
  Network network;
  Proof hidden = library_proof("hidden");
  hidden.scope = Scope::of_project("o1", "p1");
  network.proofs.emplace("hidden", hidden);
  network.proofs.emplace("p2", library_proof("p2"));
  // Either set is enough on its own: the one with the hidden proof is passed over, and p2 alone is
  // reported with the edge.
  network.link("ab", "A", "B", "feeds", {{"hidden"}, {"p2"}});
  Assertion& stale = network.link("ac", "A", "C", "feeds");
  // The reference writes into the stored assertion without a new review, so ac no longer matches
  // what was reviewed and is dropped.
  stale.conditions = {"changée après revue"};  // still stored as validated
  {
    const auto walk = network.walk({"A"}, plan(Direction::outgoing));
    ASSERT_TRUE(walk.has_value());
    EXPECT_EQ(ids_of(walk->edges), std::vector<std::string>{"ab"});
    EXPECT_EQ(walk->edges[0].proofs, std::vector<Proof>{network.proofs.at("p2")});
    // An assertion that fails validation does not count as lost coverage: ac is absent, yet the
    // walk is complete.
    EXPECT_TRUE(walk->complete);
  }
  {
    SCOPED_TRACE("the validation budget ends the walk");
    Network costly = network;
    costly.link("bd", "B", "D", "feeds");
    // The cost of checking 16,385 proof ids passes the validation budget. Here ac makes the walk
    // incomplete, whereas above, merely stale, it did not.
    costly.assertions.at("ac").proof_sets = {std::vector<std::string>(16'385, "absent")};
    // B is given first, so its edge bd is taken before ab; the entities are still sorted by id.
    // The edges found before the walk stops at ac are kept.
    const auto walk = costly.walk({"B", "A"}, plan(Direction::outgoing));
    ASSERT_TRUE(walk.has_value());
    EXPECT_EQ(ids_of(walk->edges), (std::vector<std::string>{"bd", "ab"}));
    EXPECT_EQ(ids_of(walk->entities), (std::vector<std::string>{"A", "B", "D"}));
    EXPECT_FALSE(walk->complete);
  }
  {
    SCOPED_TRACE("the payload limit leaves one set out");
    Network heavy;
    std::vector<std::string> big;
    for (int i = 0; i < 20; ++i) {
      big.push_back("big" + std::to_string(i));
      heavy.proofs.emplace(big.back(), library_proof(big.back(), std::string(8'000, 'x')));
    }
    // Three sets of 20 × 9024 units: the third would pass 524 288.
    heavy.link("a1", "A", "B", "feeds", {big});
    heavy.link("a2", "A", "C", "feeds", {big});
    heavy.link("a3", "A", "D", "feeds", {big});
    // Two big sets take 2 × 180,480 = 360,960 units; a third would make 541,440. Only a3 is
    // dropped and the walk goes on, so a4, resting on the small p1, still fits.
    heavy.link("a4", "A", "E", "feeds");
    const auto walk = heavy.walk({"A"}, plan(Direction::outgoing));
    ASSERT_TRUE(walk.has_value());
    EXPECT_EQ(ids_of(walk->edges), (std::vector<std::string>{"a1", "a2", "a4"}));
    EXPECT_FALSE(walk->complete);
  }
  {
    SCOPED_TRACE("100 ms gone");
    // The first reading is the start and the second is already 100 ms later, so time is up before
    // an edge is taken; the start entity remains in the result.
    const auto walk = network.walk({"A"}, plan(Direction::outgoing), jumping_after(1));
    ASSERT_TRUE(walk.has_value());
    EXPECT_TRUE(walk->edges.empty());
    EXPECT_EQ(ids_of(walk->entities), std::vector<std::string>{"A"});
    EXPECT_FALSE(walk->complete);
  }
}

TEST(TraversalJson, EveryMemberWritten) {
  Walk walk;
  walk.plan = Plan{Direction::incoming, {"feeds", "depends_on"}, {80, 120, 32}};
  EXPECT_EQ(common::to_value(*walk.plan),
            nlohmann::json::parse(R"({"budget":{"depth":32,"edges":120,"nodes":80},"direction":"incoming","relations":["depends_on","feeds"]})"));
  EXPECT_EQ(common::to_text(walk),
            R"({"entities":[],"edges":[],"complete":false,"limitation":null,)"
            R"("plan":{"direction":"incoming","relations":["depends_on","feeds"],"budget":{"nodes":80,"edges":120,"depth":32}},"resolutions":[]})");
  walk.plan.reset();
  // at() throws on a missing key, so this also requires plan to be written as null rather than
  // left out.
  EXPECT_TRUE(common::to_value(walk).at("plan").is_null());
}

/// Entities of the library for walk planning: each labelled and placed in an installation.
struct Library : Network {
  std::vector<knowledge::mentions::Resolution> resolutions;

  Library() {
    entities.clear();
    place("s12", "Signal 12", "Poste Nord");
    place("s12bis", "Signal 12 bis", "Poste Nord");
    place("cv", "Circuit CV+12", "Poste Nord");
    link("feed", "cv", "s12", "feeds");
    link("dep", "s12bis", "s12", "depends_on");
    link("prot", "s12", "cv", "protects");
    // commande is not among the directed relations: it appears only in plans that go both ways.
    link("other", "s12", "s12bis", "commande");
  }

  void place(const std::string& id, std::string label, std::string installation) {
    Entity entity = library_entity(id, std::move(label));
    entity.installation = std::move(installation);
    entities.insert_or_assign(id, entity);
  }

  /// Resolves the mention S12 of proof p1 to `entity_id`.
  void resolve_s12(const std::string& entity_id) {
    const Proof& proof = proofs.at("p1");
    for (const auto& mention : knowledge::mentions::candidates(proof))
      if (mention.literal == "S12") resolutions.push_back(resolution(mention, proof, entity_id));
  }

  std::expected<Walk, knowledge::Error> ask(std::string_view question,
                                            const knowledge::MonotonicClock& clock = knowledge::steady_now) const {
    return knowledge::traversal::query_with_mentions(question, access, entities, assertions, proofs, resolutions, clock);
  }
};

TEST(WalkPlanning, TokensOfLabelsAndWords) {
  // The plus inside CV+12 is kept and the lone minus sign yields no token; case is folded, accents
  // stay.
  EXPECT_EQ(knowledge::traversal::label_tokens("Signal CV+12 \u2212 ligne 3"),
            (std::set<std::string>{"3", "cv+12", "ligne", "signal"}));
  EXPECT_EQ(knowledge::traversal::label_tokens("--"), std::set<std::string>{});
  EXPECT_EQ(knowledge::traversal::label_tokens("É-12"), std::set<std::string>{"é-12"});
  EXPECT_EQ(knowledge::traversal::label_tokens("d'où"), (std::set<std::string>{"d", "où"}));
  // The general tokens split at the plus, so 12 alone is a token of CV+12 here, but not among its
  // label tokens.
  EXPECT_EQ(knowledge::tokens("CV+12"), (std::set<std::string>{"12", "cv"}));
}

TEST(WalkPlanning, DirectionDepthAndRelationsFromTheQuestion) {
  const std::set<std::string> directed = {"depends_on", "feeds", "protects"};
  const std::set<std::string> every = {"commande", "depends_on", "feeds", "protects"};
  struct Case {
    const char* question;
    Direction direction;
    std::uint32_t depth;
    std::set<std::string> relations;
  };
  // A question with a clear direction gets depth 32 and the directed relations, or feeds alone
  // when it asks what supplies the signal. Without one, as with "alimente quoi" or the bare noun
  // "Alimentation", the walk goes both ways to depth 8 over every stored relation. Curly or
  // straight apostrophes give the same plan, and capitals do not hide a cue.
  const Case cases[] = {
      {"Qu'est-ce qui alimente le signal 12 ?", Direction::incoming, 32, {"feeds"}},
      {"Quel est l'impact du signal 12 ?", Direction::outgoing, 32, directed},
      {"Signal 12 impacté ?", Direction::outgoing, 32, directed},
      {"Qui alimente quoi autour du signal 12 ?", Direction::both, 8, every},
      {"Alimentation du signal 12", Direction::both, 8, every},
      {"D’où vient l’alimentation du signal 12 ?", Direction::incoming, 32, {"feeds"}},
      {"D'où vient l'alimentation du signal 12 ?", Direction::incoming, 32, {"feeds"}},
      {"Le signal 12 DÉPEND DE quoi ?", Direction::incoming, 32, directed},
      {"Conséquences en aval du signal 12", Direction::outgoing, 32, directed},
  };
  const Library library;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    const auto walk = library.ask(c.question);
    ASSERT_TRUE(walk.has_value());
    ASSERT_TRUE(walk->plan.has_value());
    EXPECT_EQ(walk->plan->direction, c.direction);
    EXPECT_EQ(walk->plan->budget, (Budget{80, 120, c.depth}));
    EXPECT_EQ(walk->plan->relations, c.relations);
    EXPECT_TRUE(std::ranges::count(ids_of(walk->entities), "s12") == 1);
  }
  const auto walk = library.ask("Qu'est-ce qui alimente le signal 12 ?");
  ASSERT_TRUE(walk.has_value());
  EXPECT_EQ(ids_of(walk->entities), (std::vector<std::string>{"cv", "s12"}));
  EXPECT_EQ(ids_of(walk->edges), std::vector<std::string>{"feed"});
  EXPECT_TRUE(walk->complete);
}

TEST(WalkPlanning, CandidatesAndAmbiguity) {
  struct Case {
    const char* what;
    void (*change)(Library&);
    const char* question;
    std::vector<std::string> entities;  // the walk's, or the candidates when ambiguous
    bool ambiguous;
  };
  // Labels are compared by their set of tokens, so "12 signal" equals "Signal 12" and two entities
  // bearing it are ambiguous even in one installation. Naming the installation in the question
  // settles the choice between two of them.
  const Case cases[] = {
      {"two installations", [](Library& l) { l.place("s12sud", "Signal 12", "Poste Sud"); }, "le signal 12 ?", {"s12", "s12sud"}, true},
      {"the installation named", [](Library& l) { l.place("s12sud", "Signal 12", "Poste Sud"); }, "signal 12 du poste sud",
       {"s12sud"}, false},
      {"the same label tokens", [](Library& l) { l.place("s12b", "12 signal", "Poste Nord"); }, "signal 12", {"s12", "s12b"}, true},
      {"twenty-one candidates", [](Library& l) {
         // 10 to 30 inclusive makes 21 entities, while the expected list stops at x29: at most 20
         // candidates are returned.
         for (int i = 10; i <= 30; ++i) l.place("x" + std::to_string(i), "X" + std::to_string(i), "Poste Nord");
       }, "x10 x11 x12 x13 x14 x15 x16 x17 x18 x19 x20 x21 x22 x23 x24 x25 x26 x27 x28 x29 x30",
       {"x10", "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19",
        "x20", "x21", "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x29"}, true},
      {"an entity the access does not see", [](Library& l) {
         l.place("s12sud", "Signal 12", "Poste Sud");
         // Out of the access's view, the second Signal 12 neither makes the question ambiguous nor
         // appears; cv and s12bis are reached from s12.
         l.entities.at("s12sud").scope = Scope::of_project("o1", "p1");
       }, "signal 12", {"cv", "s12", "s12bis"}, false},
      {"designated by a resolution", [](Library& l) {
         l.resolve_s12("s12bis");
         l.assertions.clear();
       }, "le s12 ?", {"s12bis"}, false},
      {"a resolution whose proof changed", [](Library& l) {
         l.resolve_s12("s12bis");
         // The fingerprint no longer matches p1, so the resolution designates nothing, and no
         // label reads S12 either.
         l.resolutions[0].proof_fingerprint = std::string(64, '0');
       }, "le s12 ?", {}, false},
      {"a resolution and a label designating two entities", [](Library& l) {
         l.resolve_s12("s12bis");
         l.place("x", "S12", "Poste Nord");
       }, "le s12 ?", {"s12bis", "x"}, true},
      {"an empty question", [](Library&) {}, "", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Library library;
    c.change(library);
    const auto walk = library.ask(c.question);
    ASSERT_TRUE(walk.has_value());
    EXPECT_EQ(ids_of(walk->entities), c.entities);
    if (c.ambiguous) {
      EXPECT_EQ(walk->limitation, ambiguous_designation);
      EXPECT_EQ(walk->plan, std::nullopt);
      EXPECT_TRUE(walk->edges.empty());
      EXPECT_FALSE(walk->complete);
    } else {
      EXPECT_TRUE(walk->plan.has_value());
      if (c.entities.empty()) {
        EXPECT_EQ(walk->limitation, partial_coverage);
      }
    }
  }
}

TEST(WalkPlanning, ResolutionsAttached) {
  Library library;
  library.resolve_s12("s12bis");
  auto walk = library.ask("le s12 ?");
  ASSERT_TRUE(walk.has_value());
  EXPECT_EQ(walk->resolutions, library.resolutions);
  EXPECT_TRUE(walk->complete);
  // 101 copies of one resolution: entries are counted, not distinct mentions, and passing 100
  // costs the walk its complete mark.
  library.resolutions.resize(101, library.resolutions.front());
  walk = library.ask("le s12 ?");
  ASSERT_TRUE(walk.has_value());
  EXPECT_EQ(walk->resolutions.size(), 100U);
  EXPECT_FALSE(walk->complete);
  EXPECT_EQ(walk->limitation, mentions_limited);
}

TEST(WalkPlanning, LimitsOfThePreparation) {
  Library library;
  EXPECT_EQ(library.ask(std::string(8'000, 'a')).has_value(), true);
  const auto long_question = library.ask(std::string(8'001, 'a'));
  ASSERT_FALSE(long_question.has_value());
  EXPECT_EQ(long_question.error().text(), "Budget dépassé");
  // Default-made resolutions: their number alone, one past 10,000, has the question refused.
  library.resolutions.resize(10'001);
  EXPECT_FALSE(library.ask("signal 12").has_value());
  library.resolutions.clear();

  // An assertion whose estimated cost passes the budget stops the collection
  // before any relation: the walk still runs, without edges.
  library.link("aaa", "s12", "cv", "feeds").proof_sets = {std::vector<std::string>(16'385, "absent")};
  // The id aaa sorts ahead of dep, feed, other and prot, so the stop comes before one of them can
  // add its relation. A plan is still made, and its start s12 is returned.
  auto walk = library.ask("signal 12 en aval");
  ASSERT_TRUE(walk.has_value());
  EXPECT_TRUE(walk->plan->relations.empty());
  EXPECT_EQ(ids_of(walk->entities), std::vector<std::string>{"s12"});
  EXPECT_FALSE(walk->complete);
  EXPECT_EQ(walk->limitation, preparation_partial);

  // With aaa gone the validation budget is no longer passed, so the stop below can only come from
  // the clock.
  library.assertions.erase("aaa");
  // 100 ms gone as the collection starts: readings are the collection's start, then its first assertion.
  walk = library.ask("signal 12 en aval", jumping_after(1));
  ASSERT_TRUE(walk.has_value());
  EXPECT_TRUE(walk->plan->relations.empty());
  EXPECT_EQ(walk->limitation, preparation_partial);
}

}  // namespace traversal_test
