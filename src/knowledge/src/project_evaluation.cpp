// Project evaluation of a binding: refusals, applicability, the evaluation in
// the binding's scope and what a binding not in force may still show.
#include "knowledge/project_evaluation.hpp"

#include "knowledge/evaluation.hpp"

#include <string_view>
#include <utility>

namespace knowledge::project {

namespace {

constexpr std::string_view established_notice =
    "Validité limitée à la configuration, aux sources et à la date revues ; aucune autorisation d’opération.";
constexpr std::string_view not_established_notice =
    "Applicabilité non établie ou à revalider : vérifier configuration, période, modèle et preuves.";

}  // namespace

// Bad or inaccessible input gives an error, whereas a well-formed binding that is not in force
// still gives an outcome, stripped of its conclusions and marked as not established.
std::expected<BoundOutcome, Error> evaluate(const Binding& binding, const impact::Model& model,
                                            const impact::Scenario& scenario, const Access& access,
                                            const AssertionMap& assertions, const ProofMap& proofs) {
  // Observed states may come only from the binding, where they are backed by reviewed proofs, so a
  // scenario that brings its own is refused.
  if (!scenario.observations.empty())
    return std::unexpected(Error::invalid("État constaté sans liaison validée : utiliser une hypothèse de scénario"));
  // Access is tested before validation, so a caller without rights learns nothing about what is
  // wrong with the model or binding.
  if (!access.permits(binding.scope) || !access.permits(model.scope))
    return std::unexpected(Error::invalid("contexte inaccessible"));
  if (Checked checked = model.validate(); !checked) return std::unexpected(checked.error());
  if (Checked checked = binding.validate(); !checked) return std::unexpected(checked.error());

  // Judged at the scenario's instant, not at the time of the call, so one binding can be in force
  // for one scenario and not for another.
  const bool established = binding.current(model, assertions, proofs, access, scenario.at);
  // Works on a copy because the binding's observations are added to it; the caller's scenario
  // stays as it was.
  impact::Scenario evaluated = scenario;
  if (established) evaluated.observations = binding.observations;
  // Gives the conditional below a lasting map to refer to. When the binding is not in force, the
  // evaluation runs without any assertions.
  static const AssertionMap no_assertions;
  std::expected<impact::Outcome, Error> outcome = impact::evaluate_in_context(
      model, evaluated, binding.scope, access, established ? assertions : no_assertions, proofs, 100);
  if (!outcome) return std::unexpected(outcome.error());

  BoundOutcome bound;
  bound.scope = binding.scope;
  bound.binding_id = binding.id;
  bound.binding_revision = binding.revision;
  bound.installation_id = binding.installation_id;
  bound.binding_fingerprint = binding.fingerprint();
  bound.applicability_established = established;
  if (established) {
    bound.limitations = {std::string(established_notice)};
    // Binding::current found every evidence proof in `proofs`.
    for (const impact::Observation& observation : binding.observations)
      bound.observation_proofs.emplace(observation.proof_id, proofs.find(observation.proof_id)->second);
    // Dereferencing the result of find is sound only in this branch, since an established binding
    // has had each of its evidence ids looked up in proofs.
    for (const std::string& proof_id : binding.proof_ids) bound.applicability_proofs.push_back(proofs.find(proof_id)->second);
  } else {
    // The fact names stay visible but every value becomes unknown. The trace and the complete flag
    // are reset as well, so no conclusion of the evaluation shows through.
    for (auto& [fact, truth] : outcome->facts) truth = impact::Truth::unknown;
    outcome->trace.clear();
    outcome->complete = false;
    bound.limitations = {std::string(not_established_notice)};
  }
  // Moved only after the branch above has finished editing the outcome.
  bound.outcome = std::move(*outcome);
  // Holds the binding's observations when established and is empty otherwise, because the scenario
  // was required to bring none.
  bound.observations = std::move(evaluated.observations);
  return bound;
}

const common::Record<BoundOutcome>& BoundOutcome::record() {
  // Applicability and limitations are required fields, so an outcome that lacks them is refused on
  // reading instead of passing without its notice.
  static const common::Record<BoundOutcome> declaration{"BoundOutcome", {
      common::required("scope", &BoundOutcome::scope),
      common::required("bindingId", &BoundOutcome::binding_id),
      common::required("bindingRevision", &BoundOutcome::binding_revision),
      common::required("installationId", &BoundOutcome::installation_id),
      common::required("bindingFingerprint", &BoundOutcome::binding_fingerprint),
      common::required("outcome", &BoundOutcome::outcome),
      common::required("observations", &BoundOutcome::observations),
      common::required("observationProofs", &BoundOutcome::observation_proofs),
      common::required("applicabilityProofs", &BoundOutcome::applicability_proofs),
      common::required("applicabilityEstablished", &BoundOutcome::applicability_established),
      common::required("limitations", &BoundOutcome::limitations),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return declaration;
}

}  // namespace knowledge::project
