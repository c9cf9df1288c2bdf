// Assertions: a reviewed relation from a source entity to a target entity,
// justified by alternative proof sets, and whether its review is in force.
//
// JSON form (read only): an object of the twelve members below,
// "reviewedContent" and "technicalRuleSha" absent or null when absent; or the
// array of all twelve values in that order.
#pragma once

#include "common/record.hpp"
#include "knowledge/error.hpp"
#include "knowledge/impact.hpp"
#include "knowledge/proof.hpp"
#include "knowledge/scope.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge {

enum class ReviewStatus : std::uint8_t { proposed, validated, rejected, revalidate };
constexpr common::Enumeration<ReviewStatus, 4> json_enumeration(ReviewStatus) {
  return {"ReviewStatus", {"proposed", "validated", "rejected", "revalidate"}};
}

struct Assertion {
  std::string id;
  std::uint64_t revision = 0;
  std::string source;
  std::string target;
  std::string relation;
  Scope scope;
  ReviewStatus status = ReviewStatus::proposed;
  std::vector<std::vector<std::string>> proof_sets;
  std::map<std::string, std::string, std::less<>> reviewed_proofs;  // proof id -> fingerprint at review
  std::optional<std::string> reviewed_content;
  std::optional<std::string> technical_rule_sha;
  std::vector<std::string> conditions;

  /// Sizes and shape; refuses with "assertion invalide ou trop volumineuse".
  Checked validate() const;
  /// SHA-256 of the nine reviewed values as a compact JSON array.
  std::string content_fingerprint() const;
  /// The stored status, except that a validated assertion whose content or
  /// cited proofs changed since the review counts as revalidate.
  ReviewStatus effective_status(const ProofMap& proofs) const;
  /// Copies of the first proof set all of whose proofs `access` may see, when
  /// it may see the assertion and its review is in force.
  std::optional<std::vector<Proof>> visible_proof_set(const Access& access, const ProofMap& proofs) const;

  static const common::Record<Assertion>& record();
  friend bool operator==(const Assertion& a, const Assertion& b) { return common::record_equal(a, b); }
};

using AssertionMap = std::map<std::string, Assertion, std::less<>>;

/// `a + b`, or the largest value where the sum would overflow.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

/// What checking the assertion's proofs is estimated to cost before any is
/// resolved: per identifier of every proof set, repeats included, 2048 plus
/// the byte length of the proof's text, or 1024 when `proofs` lacks it.
std::uint64_t validation_cost(const Assertion& assertion, const ProofMap& proofs);

/// Whether a looked-up proof may serve an observation for `access`.
bool usable_proof(const Proof* proof, const Access& access);

/// Whether a looked-up assertion justifies `rule` of `model`, whose
/// fingerprint is `model_fingerprint`.
bool backs_rule(const Assertion* assertion, const impact::Model& model, const impact::Rule& rule,
                std::string_view model_fingerprint);

}  // namespace knowledge
