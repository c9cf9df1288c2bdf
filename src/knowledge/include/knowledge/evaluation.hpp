// Impact evaluation: seeds the facts of a model from a scenario's valid
// observations and its hypotheses, then fires the rules that validated,
// visible assertions justify until nothing changes, under a time budget of
// 500 ms, a proof budget and a work budget. Answers an Outcome with the
// trace and the limitations of the answer, or refuses the question.
//
//   const auto outcome = knowledge::impact::evaluate(model, scenario, access,
//                                                   release.assertions, release.proofs, 100);
//
// Pure: reads its arguments only; safe on any thread.
#pragma once

#include "knowledge/assertion.hpp"
#include "knowledge/deadline.hpp"
#include "knowledge/error.hpp"
#include "knowledge/impact.hpp"
#include "knowledge/proof.hpp"
#include "knowledge/scenario.hpp"
#include "knowledge/scope.hpp"

#include <cstdint>
#include <expected>

namespace knowledge::impact {

/// Observations back facts only with proofs of the `context` scope; the
/// iteration limit is accepted from 1 to 1000.
std::expected<Outcome, Error> evaluate_in_context(const Model& model, const Scenario& scenario, const Scope& context,
                                                  const Access& access, const AssertionMap& assertions,
                                                  const ProofMap& proofs, std::uint32_t iteration_limit,
                                                  const MonotonicClock& clock = steady_now);

/// In the model's own scope.
std::expected<Outcome, Error> evaluate(const Model& model, const Scenario& scenario, const Access& access,
                                       const AssertionMap& assertions, const ProofMap& proofs,
                                       std::uint32_t iteration_limit, const MonotonicClock& clock = steady_now);

}  // namespace knowledge::impact
