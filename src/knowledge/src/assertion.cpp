// Assertions: declaration, check, content fingerprint, review in force and
// the acceptance rules of the impact evaluation.
#include "knowledge/assertion.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <set>

namespace knowledge {

// Every broken rule gives the same refusal. Lengths are bytes, not characters, so an accented
// relation reaches 80 sooner. Only the shape is checked: whether the cited proofs exist or still
// match is left to effective_status.
Checked Assertion::validate() const {
  const auto set_size_ok = [](const std::vector<std::string>& set) { return !set.empty() && set.size() <= 20; };
  const bool valid =
      !id.empty() && id.size() <= 128 && !source.empty() && !target.empty() && !common::is_blank(relation) &&
      relation.size() <= 80 && !(relation == "documentaryReference" && technical_rule_sha.has_value()) &&
      conditions.size() <= 40 && std::ranges::all_of(conditions, [](const std::string& c) { return c.size() <= 2000; }) &&
      !proof_sets.empty() && proof_sets.size() <= 20 && std::ranges::all_of(proof_sets, set_size_ok);
  if (!valid) return std::unexpected(Error::invalid("assertion invalide ou trop volumineuse"));
  return {};
}

// Hashes a hand-built JSON array such as ["a1",3,"s","t",…]. Status and the review's own fields
// stay out, so recording a review does not change the hash. The order here is independent of
// record(); changing it would turn every validated assertion to revalidate.
std::string Assertion::content_fingerprint() const {
  std::string bytes = "[";
  const auto quoted = [&](std::string_view text) {
    common::append_quoted(bytes, text);
    bytes += ',';
  };
  quoted(id);
  bytes += std::to_string(revision);
  bytes += ',';
  quoted(source);
  quoted(target);
  quoted(relation);
  bytes += common::to_text(scope);
  bytes += ',';
  bytes += common::to_text(proof_sets);
  bytes += ',';
  bytes += common::to_text(conditions);
  bytes += ',';
  // An absent rule hash is written as a bare null, which keeps its place in the array and differs
  // from the quoted text "null".
  if (technical_rule_sha)
    common::append_quoted(bytes, *technical_rule_sha);
  else
    bytes += "null";
  bytes += ']';
  return common::sha256_hex(bytes);
}

// Only a stored validated status is re-examined; the others are returned as they stand. The result
// is computed on each call and never written back.
ReviewStatus Assertion::effective_status(const ProofMap& proofs) const {
  if (status != ReviewStatus::validated) return status;
  // Distinct identifiers, as views into proof_sets: {p1,p2} and {p2,p3} give three, so
  // reviewed_proofs must hold three entries.
  std::set<std::string_view> cited;
  for (const auto& set : proof_sets) cited.insert(set.begin(), set.end());
  if (!validate() || !reviewed_content || content_fingerprint() != *reviewed_content) return ReviewStatus::revalidate;
  // Equal sizes, with the lookup of each cited identifier below, make the two sets of identifiers
  // identical: one extra reviewed proof is enough for revalidate.
  if (cited.empty() || cited.size() != reviewed_proofs.size()) return ReviewStatus::revalidate;
  if (std::ranges::any_of(proof_sets, [](const auto& set) { return set.empty(); })) return ReviewStatus::revalidate;
  // One missing, invalid or altered proof withdraws the whole assertion, even when another proof
  // set is intact.
  for (const std::string_view proof_id : cited) {
    const auto proof = proofs.find(proof_id);
    const auto reviewed = reviewed_proofs.find(proof_id);
    if (proof == proofs.end() || !proof->second.validate() || reviewed == reviewed_proofs.end() ||
        reviewed->second != proof->second.fingerprint())
      return ReviewStatus::revalidate;
  }
  return ReviewStatus::validated;
}

// Proof sets are alternatives, while the proofs inside one are needed together. The first set the
// caller may see in full wins, in stored order. The status check still covers every cited proof,
// including those hidden from the caller.
std::optional<std::vector<Proof>> Assertion::visible_proof_set(const Access& access, const ProofMap& proofs) const {
  if (!access.permits(scope) || effective_status(proofs) != ReviewStatus::validated) return std::nullopt;
  for (const auto& set : proof_sets) {
    if (set.empty()) continue;
    const bool qualifies = std::ranges::all_of(set, [&](const std::string& proof_id) {
      const auto proof = proofs.find(proof_id);
      return proof != proofs.end() && access.permits(proof->second.scope);
    });
    if (qualifies) return gather_proofs(proofs, set);
  }
  return std::nullopt;
}

const common::Record<Assertion>& Assertion::record() {
  static const common::Record<Assertion> declaration{"Assertion", {
      common::required("id", &Assertion::id),
      common::required("revision", &Assertion::revision),
      common::required("source", &Assertion::source),
      common::required("target", &Assertion::target),
      common::required("relation", &Assertion::relation),
      common::required("scope", &Assertion::scope),
      common::required("status", &Assertion::status),
      common::required("proofSets", &Assertion::proof_sets),
      common::required("reviewedProofs", &Assertion::reviewed_proofs),
      common::optional("reviewedContent", &Assertion::reviewed_content).required_in_array(),
      common::optional("technicalRuleSha", &Assertion::technical_rule_sha).required_in_array(),
      common::required("conditions", &Assertion::conditions),
  }};
  return declaration;
}

// Counts each citation, repeats included, without validating or hashing anything. With sets
// {p1,p2} and {p2}, p1 holding 500 bytes of text and p2 missing, the cost is 2548 + 1024 + 1024 =
// 4596.
std::uint64_t validation_cost(const Assertion& assertion, const ProofMap& proofs) {
  std::uint64_t cost = 0;
  for (const auto& set : assertion.proof_sets)
    for (const std::string& proof_id : set) {
      const auto proof = proofs.find(proof_id);
      cost = saturating_add(cost, proof == proofs.end() ? 1024 : saturating_add(2048, proof->second.text.size()));
    }
  return cost;
}

bool usable_proof(const Proof* proof, const Access& access) {
  return proof != nullptr && access.permits(proof->scope) && proof->validate().has_value();
}

// Scopes must be equal, not merely visible. The rule hash covers model_fingerprint, so a change to
// the model or the rule breaks the match. The assertion's review status is not examined here.
bool backs_rule(const Assertion* assertion, const impact::Model& model, const impact::Rule& rule,
                std::string_view model_fingerprint) {
  return assertion != nullptr && assertion->scope == model.scope && assertion->technical_rule_sha.has_value() &&
         *assertion->technical_rule_sha == rule.fingerprint_for(model_fingerprint);
}

}  // namespace knowledge
