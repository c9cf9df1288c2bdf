// The signed knowledge release of the library: its content as read from the
// verified payload, and the one check that decides whether it may be used.
#pragma once

#include "common/record.hpp"
#include "knowledge/assertion.hpp"
#include "knowledge/entity.hpp"
#include "knowledge/error.hpp"
#include "knowledge/impact.hpp"
#include "knowledge/mentions.hpp"
#include "knowledge/proof.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge::bundle {

/// The largest payload read; a larger one is refused before any parsing.
inline constexpr std::uint64_t release_size_cap = 8ULL * 1024 * 1024;

inline constexpr std::uint64_t max_entities = 10'000;
inline constexpr std::uint64_t max_assertions = 20'000;
inline constexpr std::uint64_t max_proofs = 100'000;
inline constexpr std::uint64_t max_models = 1'000;
inline constexpr std::uint64_t max_mentions = 10'000;

struct Bundle {
  std::string kind;
  std::uint32_t schema = 0;
  std::string library;
  std::uint64_t version = 0;
  std::uint64_t corpus_version = 0;
  std::int64_t issued_at = 0;
  std::int64_t expires_at = 0;
  EntityMap entities;
  AssertionMap assertions;
  ProofMap proofs;
  std::vector<impact::Model> models;
  std::vector<mentions::Resolution> mentions;

  /// The whole check, in order; the first refusal's message.
  Checked validate() const;

  static const common::Record<Bundle>& record();
};

/// Reads a release payload strictly: throws common::StrictJsonError with "JSON
/// trop volumineux" past release_size_cap, "JSON ambigu ou invalide" for bad
/// syntax, a repeated name or nesting past 127 levels, "Schéma JSON invalide"
/// when it is not a release.
Bundle read_release(std::string_view payload);

}  // namespace knowledge::bundle
