// The knowledge of one project: the signed bundle that binds library impact
// models to installations of the project through reviewed bindings, with the
// project's private proofs those bindings rest on; the check of a bundle
// against the library release it was built on; whether a binding is in force
// at an instant; and the fingerprints that tie a binding to what was reviewed.
//
// JSON form: objects only, members in any order, none unknown or repeated;
// every member required but a binding's "reviewedContent", "actor" and
// "reviewedAt" (absent or null). The program never writes these records.
// Pure functions over values; the instant is always an argument.
#pragma once

#include "common/record.hpp"
#include "knowledge/assertion.hpp"
#include "knowledge/bundle.hpp"
#include "knowledge/error.hpp"
#include "knowledge/impact.hpp"
#include "knowledge/proof.hpp"
#include "knowledge/scenario.hpp"
#include "knowledge/scope.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge::project {

/// The largest bundle payload read; a larger one is refused before parsing.
inline constexpr std::uint64_t bundle_size_cap = 8ULL * 1024 * 1024;

struct Binding {
  std::string id;
  std::uint64_t revision = 0;
  Scope scope;
  std::string installation_id;
  std::string installation_fingerprint;
  std::string model_id;
  std::string model_fingerprint;
  std::string reference_fingerprint;
  std::string configuration;
  std::int64_t valid_from = 0;
  std::int64_t valid_until = 0;  // included
  std::vector<std::string> proof_ids;  // the applicability proofs
  std::vector<impact::Observation> observations;
  ReviewStatus status = ReviewStatus::proposed;
  std::optional<std::string> reviewed_content;
  std::map<std::string, std::string, std::less<>> reviewed_proofs;  // evidence proof id -> fingerprint
  std::optional<std::string> actor;
  std::optional<std::int64_t> reviewed_at;

  /// Lengths, ranges and hexadecimal digits; "liaison d’installation invalide".
  Checked validate() const;
  /// In force at `instant` for `access`, against the library `model` it names
  /// and the knowledge its rules rest on. Never fails.
  bool current(const impact::Model& model, const AssertionMap& assertions, const ProofMap& proofs,
               const Access& access, std::int64_t instant) const;
  /// The applicability proofs and the proof of each observation, once each, ascending.
  std::set<std::string> evidence_ids() const;
  /// SHA-256 of the reviewed content (the twelve values before the review's own).
  std::string fingerprint() const;

  static const common::Record<Binding>& record();
  friend bool operator==(const Binding& a, const Binding& b) { return common::record_equal(a, b); }
};

using BindingMap = std::map<std::string, Binding, std::less<>>;

struct Bundle {
  std::string kind;  // "corvantile-project-knowledge"
  std::uint32_t schema = 0;
  Scope scope;
  std::uint64_t version = 0;
  std::uint64_t reference_version = 0;
  std::uint64_t corpus_version = 0;
  std::int64_t issued_at = 0;
  std::int64_t expires_at = 0;
  BindingMap bindings;
  ProofMap proofs;  // the project's private proofs

  /// The check against the library `release`, in order; the first refusal.
  Checked validate(const bundle::Bundle& release) const;

  static const common::Record<Bundle>& record();
  friend bool operator==(const Bundle& a, const Bundle& b) { return common::record_equal(a, b); }
};

/// SHA-256 of the model's fingerprint with, rule by rule, the identifier,
/// content fingerprint and reviewed proofs of the validated library assertion
/// that backs it; none when one rule is not so backed for `access`.
std::optional<std::string> reference_fingerprint(const impact::Model& model, const AssertionMap& assertions,
                                                 const ProofMap& proofs, const Access& access);

/// Reads a bundle payload strictly: throws common::StrictJsonError with "JSON
/// trop volumineux" past bundle_size_cap, "JSON ambigu ou invalide" for bad
/// syntax, a repeated name or nesting past 127 levels, "Schéma JSON invalide"
/// when it is not a bundle.
Bundle read_bundle(std::string_view payload);

}  // namespace knowledge::project
