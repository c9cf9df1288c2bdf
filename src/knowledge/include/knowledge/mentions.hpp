// Mentions: literal references (codes, kilometre points, short capital
// designations) found in a proof's text, and the reviewed decisions that tie
// one of them to an entity.
//
// JSON forms: objects of the members below, or arrays of their values (five
// for a mention, six for a resolution); "entityId" absent or null when the
// mention designates no entity, and always written (null then).
#pragma once

#include "common/record.hpp"
#include "knowledge/entity.hpp"
#include "knowledge/proof.hpp"
#include "knowledge/scope.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace knowledge::mentions {

struct Mention {
  std::string id;  // SHA-256 of "mentions-1:<proofId>:<start>:<end>:<literal>"
  std::string proof_id;
  std::uint64_t start = 0;  // byte offsets in the proof's text
  std::uint64_t end = 0;
  std::string literal;

  static const common::Record<Mention>& record();
  friend bool operator==(const Mention& a, const Mention& b) { return common::record_equal(a, b); }
};

struct Resolution {
  Mention mention;
  std::uint64_t revision = 0;
  std::optional<std::string> entity_id;
  std::string proof_fingerprint;
  std::string actor;
  std::int64_t decided_at = 0;

  /// The entity the resolution designates now: none as soon as its proof
  /// changed or no longer yields the mention.
  const Entity* current_entity(const Access& access, const EntityMap& entities, const ProofMap& proofs) const;

  static const common::Record<Resolution>& record();
  friend bool operator==(const Resolution& a, const Resolution& b) { return common::record_equal(a, b); }
};

/// The candidate mentions of the proof's text, in text order.
std::vector<Mention> candidates(const Proof& proof);

}  // namespace knowledge::mentions
