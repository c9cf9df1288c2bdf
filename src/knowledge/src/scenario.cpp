// Declarations of observations, scenarios, traces and outcomes.
#include "knowledge/scenario.hpp"

namespace knowledge::impact {

// Ties the JSON keys of observations, scenarios, traces and outcomes to their C++ members. Each
// record() builds its declaration on the first call and returns the same object by reference
// afterwards, so callers share it and must not expect a fresh copy. All four take the object form
// alone and refuse unknown fields, so a new key has to be declared here before input may carry it.
const common::Record<Observation>& Observation::record() {
  static const common::Record<Observation> declaration{"Observation", {
      common::required("fact", &Observation::fact),
      common::required("value", &Observation::value),
      common::required("observedAt", &Observation::observed_at),
      common::required("validUntil", &Observation::valid_until),
      common::required("proofId", &Observation::proof_id),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return declaration;
}

const common::Record<Scenario>& Scenario::record() {
  // Initialisation of a local static runs once even when threads make the first call together. The
  // quoted key is the outside name: renaming a member leaves it alone, while changing the key
  // changes the format.
  static const common::Record<Scenario> declaration{"Scenario", {
      common::required("id", &Scenario::id),
      common::required("modelRevision", &Scenario::model_revision),
      common::required("configuration", &Scenario::configuration),
      common::required("at", &Scenario::at),
      common::required("observations", &Scenario::observations),
      common::required("hypotheses", &Scenario::hypotheses),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return declaration;
}

const common::Record<Trace>& Trace::record() {
  static const common::Record<Trace> declaration{"Trace", {
      common::required("rule", &Trace::rule),
      common::required("assertion", &Trace::assertion),
      common::required("target", &Trace::target),
      common::required("condition", &Trace::condition),
      common::required("proofs", &Trace::proofs),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return declaration;
}

const common::Record<Outcome>& Outcome::record() {
  // The keys modelRevision, configuration, at and hypotheses are spelled as in Scenario, so a
  // change to one of them concerns both declarations.
  static const common::Record<Outcome> declaration{"Outcome", {
      common::required("modelId", &Outcome::model_id),
      common::required("modelRevision", &Outcome::model_revision),
      common::required("configuration", &Outcome::configuration),
      common::required("scenarioId", &Outcome::scenario_id),
      common::required("at", &Outcome::at),
      common::required("facts", &Outcome::facts),
      common::required("hypotheses", &Outcome::hypotheses),
      common::required("trace", &Outcome::trace),
      common::required("iterations", &Outcome::iterations),
      common::required("complete", &Outcome::complete),
      common::required("limitations", &Outcome::limitations),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return declaration;
}

}  // namespace knowledge::impact
