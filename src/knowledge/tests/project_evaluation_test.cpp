// Project evaluation: refusals, a binding in force and one that is not, and
// the written form of the bound outcome.
#include "project_fixtures.hpp"

#include "knowledge/project_evaluation.hpp"

#include "common/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace project_evaluation_test {

using namespace project_fixtures;
using knowledge::impact::FactMap;
using knowledge::impact::Scenario;
using knowledge::impact::Truth;
using knowledge::project::BoundOutcome;

// Evaluates a model through a project binding and checks the three possible results: an outcome
// computed from the binding's observations, an outcome with every fact unknown when applicability
// is not established, and an error. Each test builds a World, changes some of its members and then
// calls evaluate, which reads them as they are at that moment. A binding that is out of date or
// lacks evidence is a normal result with a notice, while an inaccessible, invalid or mismatched
// input is an error.
constexpr const char* established_notice =
    "Validité limitée à la configuration, aux sources et à la date revues ; aucune autorisation d’opération.";
constexpr const char* not_established_notice =
    "Applicabilité non établie ou à revalider : vérifier configuration, période, modèle et preuves.";

// The order of the members matters: each initializer uses the ones above it, the bundle being
// built from the release, the proofs from both, and the scenario time from the release's issue
// time.
struct World {
  bundle::Bundle release = valid_release();
  knowledge::project::Bundle bundle = project_bundle(release);
  ProofMap proofs = all_proofs(release, bundle);
  Access access = project_access();
  // One second after issue lies inside both the binding's validity, which lasts 1,000 seconds, and
  // its observation's, which ends at 500. The scenario brings no observations or hypotheses of its
  // own.
  Scenario scenario{"s1", 1, "configuration-1", release.issued_at + 1, {}, {}};

  // Returns a reference into the bundle, so a test's change is seen by the next evaluate.
  Binding& binding() { return bundle.bindings.at("b1"); }
  std::expected<BoundOutcome, knowledge::Error> evaluate() {
    return knowledge::project::evaluate(binding(), release.models.front(), scenario, access, release.assertions, proofs);
  }
};

TEST(ProjectEvaluation, BindingInForce) {
  World world;
  const auto bound = world.evaluate();
  ASSERT_TRUE(bound.has_value()) << bound.error().text();
  EXPECT_TRUE(bound->applicability_established);
  // The binding observes a as true, and the model's single rule derives b from it, which leaves
  // one step in the trace.
  EXPECT_EQ(bound->outcome.facts, (FactMap{{"a", Truth::true_}, {"b", Truth::true_}}));
  ASSERT_EQ(bound->outcome.trace.size(), 1U);
  EXPECT_TRUE(bound->outcome.complete);
  EXPECT_EQ(bound->observations, world.binding().observations);
  // The two kinds of evidence stay apart: x2 backs the observation, x1 the applicability.
  EXPECT_EQ(bound->observation_proofs, (ProofMap{{"x2", world.proofs.at("x2")}}));
  EXPECT_EQ(bound->applicability_proofs, std::vector<Proof>{world.proofs.at("x1")});
  EXPECT_EQ(bound->limitations, std::vector<std::string>{established_notice});
  EXPECT_EQ(bound->binding_fingerprint, world.binding().reviewed_content);
  EXPECT_EQ(bound->scope, project_scope);
  EXPECT_EQ(bound->installation_id, "installation-1");

  const std::string written = common::write_json(common::to_value(*bound));
  // Checks the written order on the text itself, since parsing would lose it.
  EXPECT_TRUE(written.starts_with(R"({"applicabilityEstablished":true,"applicabilityProofs":[)")) << written;
  const nlohmann::json value = nlohmann::json::parse(written);
  std::vector<std::string> names;
  for (const auto& [name, member] : value.items()) names.push_back(name);
  // nlohmann sorts an object's members by name when parsing, so this comparison settles which
  // members exist and not how they were ordered in the text.
  EXPECT_EQ(names, (std::vector<std::string>{"applicabilityEstablished", "applicabilityProofs", "bindingFingerprint",
                                             "bindingId", "bindingRevision", "installationId", "limitations",
                                             "observationProofs", "observations", "outcome", "scope"}));
  EXPECT_TRUE(written.find(R"("outcome":{"at":)") != std::string::npos);
}

TEST(ProjectEvaluation, ObservationsOnlyFromTheBinding) {
  World world;
  Binding& b = world.binding();
  // The observation's validity ends at the moment it was made, 10 seconds before the release was
  // issued, so it has expired by the scenario's time.
  b.observations.push_back({"b", false, b.observations[0].observed_at, b.observations[0].observed_at, "x2"});
  // The binding has just changed, so its review is recorded again to match its present content;
  // the test needs applicability to be established.
  review_binding(b, world.proofs);
  const auto bound = world.evaluate();
  ASSERT_TRUE(bound.has_value()) << bound.error().text();
  ASSERT_TRUE(bound->applicability_established);
  // The second observation is out of date, yet listed; both share one proof.
  EXPECT_EQ(bound->observations.size(), 2U);
  EXPECT_EQ(bound->observation_proofs.size(), 1U);
  // This limitation belongs to the inner outcome, separate from the binding's own list of notices.
  EXPECT_TRUE(bound->outcome.limitations.contains("Certaines observations ne sont pas valides à la date du scénario."));
}

TEST(ProjectEvaluation, ApplicabilityNotEstablished) {
  struct Case {
    const char* what;
    void (*change)(World&);
  };
  // The cases fail on time, evidence and status in turn. With valid_until at 1,000 seconds after
  // issue, the first one evaluates at 1,001.
  const Case cases[] = {
      {"a second after the validity", [](World& w) { w.scenario.at = w.binding().valid_until + 1; }},
      {"evidence withheld", [](World& w) { w.proofs.erase("x1"); }},
      {"binding to revalidate", [](World& w) { w.binding().status = ReviewStatus::revalidate; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    // If the model were evaluated, this hypothesis would make a true and then b. It must come back
    // in the outcome without having had any effect on the facts.
    world.scenario.hypotheses = {{"a", true}};
    c.change(world);
    const auto bound = world.evaluate();
    // Unestablished applicability is still a value and not an error; the caller has to look at the
    // flag.
    ASSERT_TRUE(bound.has_value()) << bound.error().text();
    EXPECT_FALSE(bound->applicability_established);
    EXPECT_EQ(bound->outcome.facts, (FactMap{{"a", Truth::unknown}, {"b", Truth::unknown}}));
    EXPECT_EQ(bound->outcome.hypotheses, world.scenario.hypotheses);
    EXPECT_TRUE(bound->outcome.trace.empty());
    EXPECT_FALSE(bound->outcome.complete);
    EXPECT_TRUE(bound->observations.empty());
    EXPECT_TRUE(bound->observation_proofs.empty());
    EXPECT_TRUE(bound->applicability_proofs.empty());
    EXPECT_EQ(bound->limitations, std::vector<std::string>{not_established_notice});
  }
}

TEST(ProjectEvaluation, Refusals) {
  struct Case {
    const char* what;
    void (*change)(World&);
    const char* error;
  };
  constexpr const char* other_model = "modèle inaccessible ou version/configuration différente";
  // The messages also show the order of the checks. Clearing the model's configuration makes it
  // differ from the scenario's too, yet the model's own validation is what gets reported.
  const Case cases[] = {
      {"an observation in the scenario", [](World& w) { w.scenario.observations = w.binding().observations; },
       "État constaté sans liaison validée : utiliser une hypothèse de scénario"},
      {"no access to the project", [](World& w) { w.access.projects.clear(); }, "contexte inaccessible"},
      {"no access to the library", [](World& w) { w.access.library = false; }, "contexte inaccessible"},
      {"invalid model", [](World& w) { w.release.models.front().configuration.clear(); },
       "identité, configuration ou topologie invalide"},
      {"invalid binding", [](World& w) { w.binding().proof_ids.clear(); }, "liaison d’installation invalide"},
      {"another revision, binding in force", [](World& w) { w.scenario.model_revision = 2; }, other_model},
      {"another revision, binding not in force", [](World& w) {
         // Both faults are present, and the revision mismatch wins: a scenario for another
         // revision is an error even when the binding is out of force.
         w.scenario.model_revision = 2;
         w.scenario.at = w.binding().valid_until + 1;
       }, other_model},
      {"a hypothesis outside the model", [](World& w) { w.scenario.hypotheses = {{"z", true}}; }, "hypothèse hors topologie"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    c.change(world);
    const auto bound = world.evaluate();
    // error() may only be read without a value, so the test stops here if the evaluation
    // succeeded.
    ASSERT_FALSE(bound.has_value());
    EXPECT_EQ(bound.error().text(), c.error);
  }
}

}  // namespace project_evaluation_test
