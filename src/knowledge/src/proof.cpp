// Proofs: their declaration, check, fingerprint and collections.
#include "knowledge/proof.hpp"

#include "common/hash.hpp"
#include "common/record_array.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace knowledge {

namespace {

// Checks, hashes and collects proofs. Proof::validate applies the rules common to every proof,
// then one of two placements: a page numbered from 1, or the stricter rules of a record locator.
// The collection functions at the end index proofs by id and look them up again; they run no
// validation, so a proof has to be checked before it gets there.
constexpr std::array<std::string_view, 5> proof_methods = {"ocr", "schematic", "native", "manual", "record"};

// The finite test matters for infinity, which would pass b >= 0. Equal corners are accepted, so
// {0, 0, 0, 0} passes, as record proofs need, while {10, 5, 8, 20} fails because 10 > 8.
bool bounds_ok(const std::array<double, 4>& bounds) {
  const bool each_ok = std::ranges::all_of(bounds, [](double b) { return std::isfinite(b) && b >= 0; });
  return each_ok && bounds[0] <= bounds[2] && bounds[1] <= bounds[3];
}

// The rules a record proof adds: a project's archived field, nowhere on a page.
bool record_proof_ok(const Proof& proof, const RecordLocator& locator) {
  const std::string_view field = locator.field;
  return proof.method == "record" && !proof.scope.is_library() &&
         std::ranges::all_of(proof.bounds, [](double b) { return b == 0; }) && proof.page == 0 &&
         locator.version_id == proof.file_id && !locator.version_id.empty() && locator.version_id.size() <= 128 &&
         field.starts_with('/') && field.size() <= 300 && field.find('#') == std::string_view::npos &&
         locator.part <= 4095 && locator.archived_at >= 0;
}

}  // namespace

bool is_hexadecimal_sha256(std::string_view text) {
  // Tests the form alone: 32 bytes written as 64 digits, in either case.
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

Checked Proof::validate() const {
  const bool method_known = std::ranges::find(proof_methods, method) != proof_methods.end();
  // The locator and the method must agree both ways: a locator with another method fails in
  // record_proof_ok, and the method "record" without a locator fails here.
  const bool placed_ok = record ? record_proof_ok(*this, *record) : page >= 1 && method != "record";
  const bool valid = !id.empty() && !file_id.empty() && !edition_id.empty() && !extraction_revision.empty() &&
                     is_hexadecimal_sha256(source_sha) && document_revision >= 1 && edition_revision >= 1 &&
                     text.size() <= 8000 && bounds_ok(bounds) && method_known && placed_ok;
  // One message covers every broken rule, so the caller can't tell which one failed.
  if (!valid) return std::unexpected(Error::invalid("preuve invalide"));
  return {};
}

std::string Proof::fingerprint() const { return common::sha256_hex(common::to_text(*this)); }

const common::Record<Proof>& Proof::record_declaration() {
  static const common::Record<Proof> declaration{"Proof", {
      common::required("id", &Proof::id),
      common::required("scope", &Proof::scope),
      common::required("fileId", &Proof::file_id),
      common::required("sourceSha", &Proof::source_sha),
      common::required("documentRevision", &Proof::document_revision),
      common::required("editionId", &Proof::edition_id),
      common::required("editionRevision", &Proof::edition_revision),
      common::required("extractionRevision", &Proof::extraction_revision),
      common::required("page", &Proof::page),
      common::required("bounds", &Proof::bounds),
      common::required("text", &Proof::text),
      common::required("method", &Proof::method),
      common::optional("record", &Proof::record).omit_when_empty(),
  }};
  return declaration;
}

bool operator==(const Proof& a, const Proof& b) { return common::record_equal(a, b); }

ProofMap proof_map(std::vector<std::pair<std::string, Proof>> pairs) {
  ProofMap proofs;
  // The key is the string of the pair, not proof.id. Taking the vector by value is what lets both
  // be moved out.
  for (auto& [id, proof] : pairs) proofs.insert_or_assign(std::move(id), std::move(proof));  // the last of an id wins
  return proofs;
}

std::optional<std::vector<Proof>> gather_proofs(const ProofMap& proofs, std::span<const std::string> ids) {
  std::vector<Proof> gathered;
  gathered.reserve(ids.size());
  for (const std::string& id : ids) {
    const auto proof = proofs.find(id);
    // All or nothing: one unknown id discards what was gathered. No ids at all gives an empty
    // vector, not nullopt, and a repeated id gives its proof twice, in the order asked.
    if (proof == proofs.end()) return std::nullopt;
    gathered.push_back(proof->second);
  }
  return gathered;
}

}  // namespace knowledge
