// Project evaluation: an impact question about one installation of a project,
// answered with the library model its binding names. The installation's
// observed states come from the binding alone, and only while it is in force;
// the scenario brings hypotheses only. The answer carries the binding, the
// proofs behind it and one notice bounding its use: never an authorisation
// to operate.
//
// BoundOutcome is produced as a JSON value (common::to_value), whose objects
// hold their members in ascending byte order of the names.
#pragma once

#include "common/record.hpp"
#include "knowledge/assertion.hpp"
#include "knowledge/error.hpp"
#include "knowledge/impact.hpp"
#include "knowledge/project.hpp"
#include "knowledge/proof.hpp"
#include "knowledge/scenario.hpp"
#include "knowledge/scope.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace knowledge::project {

struct BoundOutcome {
  Scope scope;
  std::string binding_id;
  std::uint64_t binding_revision = 0;
  std::string installation_id;
  std::string binding_fingerprint;
  impact::Outcome outcome;
  std::vector<impact::Observation> observations;  // those the evaluation used
  ProofMap observation_proofs;
  std::vector<Proof> applicability_proofs;
  bool applicability_established = false;
  std::vector<std::string> limitations;  // the one notice

  static const common::Record<BoundOutcome>& record();
  friend bool operator==(const BoundOutcome& a, const BoundOutcome& b) { return common::record_equal(a, b); }
};

/// Evaluates `model` for `binding`'s installation at the scenario's date,
/// with an iteration limit of 100 in the binding's scope.
std::expected<BoundOutcome, Error> evaluate(const Binding& binding, const impact::Model& model,
                                            const impact::Scenario& scenario, const Access& access,
                                            const AssertionMap& assertions, const ProofMap& proofs);

}  // namespace knowledge::project
