// The knowledge release: strict reading and the check of its content.
#include "knowledge/bundle.hpp"

#include "common/json.hpp"

#include <algorithm>
#include <set>
#include <string_view>

namespace knowledge::bundle {

namespace {

// Comes to 2,592,000, in the unit of issued_at and expires_at. A release whose span equals it
// still passes; one unit more is refused.
constexpr std::int64_t longest_validity = 30 * 86'400;

Error refused(std::string_view message) { return Error::invalid(message); }

bool envelope_ok(const Bundle& bundle) {
  if (bundle.kind != "corvantile-knowledge" || (bundle.schema != 1 && bundle.schema != 2) ||
      bundle.library != "com.corvantile.studio.references" || bundle.version == 0 || bundle.corpus_version == 0)
    return false;
  // Equal instants are refused too. This test has to stay ahead of the subtraction: with the order
  // assured, the unsigned difference is the true span, as when -5 and 10 give 15 even though -5
  // wraps on conversion.
  if (bundle.issued_at >= bundle.expires_at) return false;
  // The exact difference of the two instants, positive here, always fits 64 unsigned bits.
  const std::uint64_t validity = static_cast<std::uint64_t>(bundle.expires_at) - static_cast<std::uint64_t>(bundle.issued_at);
  if (validity > static_cast<std::uint64_t>(longest_validity)) return false;
  // The caps are inclusive, and they bound the loops that validate runs afterwards. A schema 1
  // release passes with an empty mentions list, which is also what it has when the payload leaves
  // that member out.
  return bundle.entities.size() <= max_entities && bundle.assertions.size() <= max_assertions &&
         bundle.proofs.size() <= max_proofs && bundle.models.size() <= max_models &&
         bundle.mentions.size() <= max_mentions && (bundle.schema != 1 || bundle.mentions.empty());
}

// Stops at the first failure and hands back the proof's own error when its validate refuses. The
// key must repeat the id, since the later checks look records up by key and would otherwise reach
// a proof bearing another id.
Checked check_proofs(const ProofMap& proofs) {
  for (const auto& [key, proof] : proofs) {
    if (Checked checked = proof.validate(); !checked) return checked;
    if (key != proof.id || !proof.scope.is_library()) return std::unexpected(refused("preuve privée dans bibliothèque"));
  }
  return {};
}

Checked check_entities(const EntityMap& entities) {
  for (const auto& [key, entity] : entities) {
    if (Checked checked = entity.validate(); !checked) return checked;
    if (key != entity.id || !entity.scope.is_library()) return std::unexpected(refused("entité privée dans bibliothèque"));
  }
  return {};
}

// Both ends of the assertion must be entities carried by this same release, and its status is
// worked out against the release's own proofs. That is why validate runs this after the proof and
// entity checks.
Checked check_assertions(const Bundle& bundle) {
  for (const auto& [key, assertion] : bundle.assertions) {
    if (Checked checked = assertion.validate(); !checked) return checked;
    const bool in_force = key == assertion.id && assertion.scope.is_library() &&
                          bundle.entities.contains(assertion.source) && bundle.entities.contains(assertion.target) &&
                          assertion.effective_status(bundle.proofs) == ReviewStatus::validated;
    if (!in_force) return std::unexpected(refused("assertion non validée ou preuve obsolète"));
  }
  return {};
}

// Each mention is resolved with library access alone, so one that yields no entity under that
// access fails the release. The set holds views into the ids of bundle.mentions, which stay put
// during the loop; a repeated id is refused before any resolution is tried.
Checked check_mentions(const Bundle& bundle) {
  Access library_only;
  library_only.library = true;
  std::set<std::string_view> met;
  for (const mentions::Resolution& resolution : bundle.mentions) {
    if (!met.insert(resolution.mention.id).second ||
        resolution.current_entity(library_only, bundle.entities, bundle.proofs) == nullptr)
      return std::unexpected(refused("mention non résolue ou preuve modifiée"));
  }
  return {};
}

Checked check_models(const Bundle& bundle) {
  std::set<std::string_view> met;
  for (const impact::Model& model : bundle.models) {
    if (Checked checked = model.validate(); !checked) return checked;
    // Computed once per model, after validate has accepted it, because all its rules are compared
    // with the same value.
    const std::string fingerprint = model.fingerprint();
    // Every assertion is of the library here, like the model: backing a rule
    // comes down to carrying its fingerprint.
    const bool covered = met.insert(model.id).second && model.scope.is_library() &&
                         std::ranges::all_of(model.rules, [&](const impact::Rule& rule) {
                           // A rule whose assertion is not in the release reaches backs_rule as a
                           // null pointer, the same convention as in justify. A model without
                           // rules passes this part, all_of being true on an empty range.
                           const auto found = bundle.assertions.find(rule.assertion_id);
                           const Assertion* backing = found == bundle.assertions.end() ? nullptr : &found->second;
                           return backs_rule(backing, model, rule, fingerprint);
                         });
    if (!covered) return std::unexpected(refused("modèle non couvert par les validations"));
  }
  return {};
}

}  // namespace

Checked Bundle::validate() const {
  if (!envelope_ok(*this)) return std::unexpected(refused("paquet connaissances invalide"));
  // The unary plus turns each lambda into a plain function pointer, giving the five steps one type
  // so that they fit a single list. Order matters: assertions read proofs and entities, and models
  // count on the assertions having been checked. The first failure ends the run.
  for (const auto step : {+[](const Bundle& b) { return check_proofs(b.proofs); },
                          +[](const Bundle& b) { return check_entities(b.entities); }, &check_assertions,
                          &check_mentions, &check_models})
    if (Checked checked = step(*this); !checked) return checked;
  return {};
}

const common::Record<Bundle>& Bundle::record() {
  static const common::Record<Bundle> declaration{"Bundle", {
      common::required("kind", &Bundle::kind),
      common::required("schema", &Bundle::schema),
      common::required("library", &Bundle::library),
      common::required("version", &Bundle::version),
      common::required("corpusVersion", &Bundle::corpus_version),
      common::required("issuedAt", &Bundle::issued_at),
      common::required("expiresAt", &Bundle::expires_at),
      common::required("entities", &Bundle::entities),
      common::required("assertions", &Bundle::assertions),
      common::required("proofs", &Bundle::proofs),
      common::required("models", &Bundle::models),
      common::defaulted("mentions", &Bundle::mentions),
  }};
  return declaration;
}

// The size cap goes to the decoder together with the payload, so raising the limit means changing
// release_size_cap and not this call.
Bundle read_release(std::string_view payload) { return common::decode_strict<Bundle>(payload, release_size_cap); }

}  // namespace knowledge::bundle
