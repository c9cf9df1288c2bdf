// A valid project bundle over the fixtures' valid release: one binding b1 of
// project o1/p1 to model m1, reviewed, with one applicability proof x1 and
// one observation backed by x2.
#pragma once

#include "knowledge_fixtures.hpp"

#include "knowledge/project.hpp"

#include <string>

namespace project_fixtures {

using namespace knowledge_fixtures;
using knowledge::project::Binding;

// Builds a project bundle that matches a given release, for tests that then spoil one part of it.
// project_bundle creates the project's proofs, merges them with the release's, and lets binding_of
// fill in and review the binding against the merged map. The binding copies the model's
// fingerprint and configuration, so changing the release afterwards leaves it out of step.
inline const Scope project_scope = Scope::of_project("o1", "p1");

inline Proof project_proof(std::string id) {
  Proof proof = library_proof(std::move(id), "Installation conforme.");
  proof.scope = project_scope;
  return proof;
}

inline Access project_access() {
  // Starts from library access because evaluating a binding needs both the library and the
  // project.
  Access access = library_access();
  access.projects.emplace("o1", "p1");
  return access;
}

/// Records the binding's review as it stands: its fingerprint and those of
/// its evidence proofs.
inline void review_binding(Binding& binding, const ProofMap& proofs) {
  binding.status = ReviewStatus::validated;
  // Drops earlier entries, so proofs the binding no longer names do not linger after a second
  // review.
  binding.reviewed_proofs.clear();
  // at throws for an evidence proof that is not in the map, so the map must hold them all.
  for (const std::string& id : binding.evidence_ids()) binding.reviewed_proofs[id] = proofs.at(id).fingerprint();
  binding.reviewed_content = binding.fingerprint();
}

inline Binding binding_of(const bundle::Bundle& release, const ProofMap& proofs) {
  const impact::Model& m = release.models.front();
  Binding binding;
  binding.id = "b1";
  binding.revision = 1;
  binding.scope = project_scope;
  binding.installation_id = "installation-1";
  binding.installation_fingerprint = std::string(64, 'c');
  binding.model_id = m.id;
  binding.model_fingerprint = m.fingerprint();
  // Computed with library access alone, over the release's own assertions and proofs. value()
  // throws if the release does not yield a fingerprint.
  binding.reference_fingerprint =
      knowledge::project::reference_fingerprint(m, release.assertions, release.proofs, library_access()).value();
  binding.configuration = m.configuration;
  binding.valid_from = release.issued_at;
  binding.valid_until = release.issued_at + 1'000;
  binding.proof_ids = {"x1"};
  // Observed 10 seconds before issue and valid for 500 after it, half as long as the binding: at
  // 600 seconds the binding's period still runs but the observation has expired.
  binding.observations = {{"a", true, release.issued_at - 10, release.issued_at + 500, "x2"}};
  binding.actor = "relectrice";
  binding.reviewed_at = release.issued_at;
  // Must come last, since the review fingerprints the binding as filled in so far.
  review_binding(binding, proofs);
  return binding;
}

inline knowledge::project::Bundle project_bundle(const bundle::Bundle& release) {
  knowledge::project::Bundle bundle;
  bundle.kind = "corvantile-project-knowledge";
  bundle.schema = 1;
  bundle.scope = project_scope;
  bundle.version = 1;
  bundle.reference_version = release.version;
  bundle.corpus_version = release.corpus_version;
  bundle.issued_at = release.issued_at + 100;
  bundle.expires_at = bundle.issued_at + 3'600;
  for (const char* id : {"x1", "x2"}) bundle.proofs.emplace(id, project_proof(id));
  // The merge has to precede binding_of, whose review looks up x1 and x2. insert keeps an entry
  // already present, so the release's proof would win if an id were shared.
  ProofMap all = release.proofs;
  all.insert(bundle.proofs.begin(), bundle.proofs.end());
  bundle.bindings.emplace("b1", binding_of(release, all));
  return bundle;
}

/// The release's proofs with the bundle's.
inline ProofMap all_proofs(const bundle::Bundle& release, const knowledge::project::Bundle& bundle) {
  ProofMap all = release.proofs;
  all.insert(bundle.proofs.begin(), bundle.proofs.end());
  return all;
}

}  // namespace project_fixtures
