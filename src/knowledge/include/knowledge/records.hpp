// Archived business records as proof sources: the flattening of a record into
// short located passages, the proofs of one archived version, and the parsing
// of a search text into search terms and literal identifiers.
//
//   const auto passages = knowledge::records::fields("Version figée ITE", inputs, result);
//   if (!passages) return refuse(passages.error().text());
//   const auto proofs = source.proofs(*passages);  // proof id -> record proof
//
// Lengths count bytes of UTF-8 unless characters are named. Pure functions,
// safe on any thread; the first error ends a call, with no partial result.
#pragma once

#include "knowledge/error.hpp"
#include "knowledge/proof.hpp"
#include "knowledge/scope.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge::records {

/// One piece of one field of an archived record.
struct Passage {
  std::string locator;  // JSON Pointer of the field, "#part=", the piece's index: "/inputs/longueur#part=0"
  std::string text;     // at most 1000 characters

  friend bool operator==(const Passage&, const Passage&) = default;
};

using Inputs = std::map<std::string, std::string, std::less<>>;

/// The passages of a record: its title, each input whose value is not blank
/// ("name : value", names in byte order) and each member of an object
/// `result` ("name : " and the value as compact JSON), cut into pieces of
/// 1000 characters. "champ archivé invalide" for an input name outside 1-128
/// bytes or a value over 16,000; Error::budget past 2048 inputs, a title over
/// 4000 bytes, 4096 entries, a 300-byte entry locator, a 100,000-byte text,
/// 1,048,576 bytes of text in all or 4096 passages.
std::expected<std::vector<Passage>, Error> fields(std::string_view title, const Inputs& inputs,
                                                  const nlohmann::json& result);

/// One archived version of a business record, as its caller records it.
struct Source {
  std::string version_id;           // 1 to 128 bytes
  std::string source_sha;           // SHA-256 of the archived version, hexadecimal
  std::string extraction_revision;  // the extraction pipeline, e.g. "ite-record-fields-1"
  Scope scope;                      // the owning project; the library is refused
  std::int64_t document_revision = 0;  // at least 1
  std::int64_t archived_at = 0;        // seconds since 1970-01-01T00:00:00Z, not negative

  /// One validated record proof per passage, keyed by its identifier (the
  /// SHA-256 of the extraction, organisation, project, version, sourceSha,
  /// locator and text joined by ":"). Refuses with "source métier hors
  /// chantier", "localisation de champ invalide", "fragment de champ
  /// invalide", "preuve invalide" or "localisation de preuve dupliquée".
  std::expected<ProofMap, Error> proofs(std::vector<Passage> passages) const;
};

/// A search text parsed: its word tokens, and those of its label tokens that
/// look like codes (an ASCII digit, or a final "+" or "-"); both ascending.
struct Query {
  std::vector<std::string> terms;        // 1 to 12
  std::vector<std::string> identifiers;  // possibly none

  friend bool operator==(const Query&, const Query&) = default;
};

/// "recherche invalide" for a text over 200 bytes or blank; Error::budget for
/// no word token or more than 12.
std::expected<Query, Error> query(std::string_view text);

}  // namespace knowledge::records
