// A proof: one located passage of a source, or one field of an archived
// business record, on which knowledge rests.
//
// JSON form: an object of the thirteen members below (camelCase), "record"
// absent or null for a proof without locator; or the array of the values in
// that order, 12 or 13 of them. Written compact in that order, "record" left
// out when absent; those bytes are what the fingerprint hashes.
#pragma once

#include "common/record.hpp"
#include "knowledge/entity.hpp"
#include "knowledge/error.hpp"
#include "knowledge/scope.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace knowledge {

struct Proof {
  std::string id;
  Scope scope;
  std::string file_id;
  std::string source_sha;
  std::int64_t document_revision = 0;
  std::string edition_id;
  std::int64_t edition_revision = 0;
  std::string extraction_revision;
  std::uint32_t page = 0;
  std::array<double, 4> bounds{};  // one corner, then the opposite corner
  std::string text;
  std::string method;  // "ocr", "schematic", "native", "manual" or "record"
  std::optional<RecordLocator> record;

  /// Refuses with "preuve invalide", whichever rule failed.
  Checked validate() const;
  /// SHA-256 of the compact JSON text, 64 lowercase hexadecimal characters.
  std::string fingerprint() const;

  static const common::Record<Proof>& record_declaration();
  friend bool operator==(const Proof& a, const Proof& b);
};

/// Exactly 64 ASCII hexadecimal digits, upper or lower case.
bool is_hexadecimal_sha256(std::string_view text);

/// Proofs by identifier, in ascending byte order.
using ProofMap = std::map<std::string, Proof, std::less<>>;

/// The map of `pairs`: sorted stably on the identifier, the last pair of an
/// identifier kept.
ProofMap proof_map(std::vector<std::pair<std::string, Proof>> pairs);

/// Copies of the proofs of `ids` in the list's order, repeats included; none
/// when an identifier is missing from `proofs`.
std::optional<std::vector<Proof>> gather_proofs(const ProofMap& proofs, std::span<const std::string> ids);

}  // namespace knowledge

// Proof's member `record` takes the name a declaration usually has.
template <>
struct common::Codec<knowledge::Proof> {
  static void read(Source& source, knowledge::Proof& out) { knowledge::Proof::record_declaration().read(source, &out); }
  static void write(Sink& sink, const knowledge::Proof& proof) { knowledge::Proof::record_declaration().write(sink, &proof); }
  static bool equal(const knowledge::Proof& a, const knowledge::Proof& b) {
    return knowledge::Proof::record_declaration().equal(&a, &b);
  }
};
