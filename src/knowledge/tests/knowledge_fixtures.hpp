// Small valid knowledge records to start tests and benchmarks from: each test
// changes the one member that shows its fault.
#pragma once

#include "knowledge/assertion.hpp"
#include "knowledge/bundle.hpp"
#include "knowledge/entity.hpp"
#include "knowledge/impact.hpp"
#include "knowledge/mentions.hpp"
#include "knowledge/proof.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace knowledge_fixtures {

using namespace knowledge;

/// `text` with the first `from` replaced by `to`.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
  return text.replace(text.find(from), from.size(), to);
}

inline Proof library_proof(std::string id, std::string text = "Le signal C123 protège l’aiguille 4.") {
  Proof proof;
  proof.id = std::move(id);
  proof.file_id = "file-1";
  proof.source_sha = std::string(64, 'a');
  proof.document_revision = 1;
  proof.edition_id = "edition-1";
  proof.edition_revision = 1;
  proof.extraction_revision = "ocr-3";
  proof.page = 1;
  proof.text = std::move(text);
  proof.method = "native";
  return proof;
}

/// A record proof of project o1/p1, valid as it stands.
inline Proof record_proof(std::string id) {
  Proof proof = library_proof(std::move(id), "Relais : 12");
  proof.scope = Scope::of_project("o1", "p1");
  proof.file_id = "version-1";
  proof.page = 0;
  proof.method = "record";
  proof.record = RecordLocator{"version-1", "/a/b", 0, 0};
  return proof;
}

inline Entity library_entity(std::string id, std::string label = "Signal C123") {
  return {std::move(id), "Poste 1", std::move(label), "equipment", Scope::library()};
}

/// Marks the assertion validated against its present content and the present
/// fingerprints of the proofs its sets name.
inline void review(Assertion& assertion, const ProofMap& proofs) {
  assertion.status = ReviewStatus::validated;
  assertion.reviewed_proofs.clear();
  for (const auto& set : assertion.proof_sets)
    for (const std::string& id : set) assertion.reviewed_proofs[id] = proofs.at(id).fingerprint();
  assertion.reviewed_content = assertion.content_fingerprint();
}

inline Assertion validated_assertion(std::string id, std::string source, std::string target,
                                     std::vector<std::vector<std::string>> proof_sets, const ProofMap& proofs) {
  Assertion assertion;
  assertion.id = std::move(id);
  assertion.revision = 1;
  assertion.source = std::move(source);
  assertion.target = std::move(target);
  assertion.relation = "commande";
  assertion.proof_sets = std::move(proof_sets);
  review(assertion, proofs);
  return assertion;
}

inline impact::Condition fact(std::string name) { return {impact::Condition::Op::fact, std::move(name), {}}; }

inline impact::Rule rule(std::string id, std::string assertion_id, impact::Condition when, std::string target) {
  return {std::move(id), std::move(assertion_id), std::move(when), std::move(target), true};
}

inline impact::Model model(std::string id, std::vector<impact::Rule> rules = {}) {
  return {std::move(id), 1, "configuration-1", Scope::library(), {"a", "b"}, std::move(rules)};
}

/// Gives each rule's assertion the rule's fingerprint, then reviews it again;
/// a rule without one gets a validated assertion resting on `proof_id`.
inline void back_rules(const impact::Model& m, AssertionMap& assertions, const ProofMap& proofs,
                       const std::string& proof_id = "p1") {
  const std::string model_fingerprint = m.fingerprint();
  for (const impact::Rule& r : m.rules) {
    auto [found, added] = assertions.try_emplace(r.assertion_id);
    if (added) found->second = validated_assertion(r.assertion_id, "e1", "e2", {{proof_id}}, proofs);
    found->second.technical_rule_sha = r.fingerprint_for(model_fingerprint);
    review(found->second, proofs);
  }
}

inline void bind_rules(bundle::Bundle& release) {
  for (const impact::Model& m : release.models) back_rules(m, release.assertions, release.proofs);
}

inline Access library_access() {
  Access access;
  access.library = true;
  return access;
}

/// A resolution that designates `entity_id` for the mention, decided on the proof as it is.
inline mentions::Resolution resolution(const mentions::Mention& mention, const Proof& proof, std::string entity_id) {
  return {mention, 1, std::move(entity_id), proof.fingerprint(), "relecteur", 1'700'000'000};
}

inline bundle::Bundle release_envelope() {
  bundle::Bundle release;
  release.kind = "corvantile-knowledge";
  release.schema = 2;
  release.library = "com.corvantile.studio.references";
  release.version = 1;
  release.corpus_version = 1;
  release.issued_at = 1'700'000'000;
  release.expires_at = release.issued_at + 86'400;
  return release;
}

/// A release that passes the check: two proofs, two entities, one assertion
/// that backs the one rule of one model, one resolved mention.
inline bundle::Bundle valid_release() {
  bundle::Bundle release = release_envelope();
  for (const char* id : {"p1", "p2"}) release.proofs.emplace(id, library_proof(id));
  release.entities.emplace("e1", library_entity("e1"));
  release.entities.emplace("e2", library_entity("e2", "Aiguille 4"));
  release.assertions.emplace("a1", validated_assertion("a1", "e1", "e2", {{"p1", "p2"}, {"p2"}}, release.proofs));
  release.models.push_back(model("m1", {rule("r1", "a1", fact("a"), "b")}));
  bind_rules(release);
  const Proof& proof = release.proofs.at("p1");
  release.mentions.push_back(resolution(mentions::candidates(proof).front(), proof, "e1"));
  return release;
}

}  // namespace knowledge_fixtures
