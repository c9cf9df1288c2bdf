/*
 * Turns the body of a proof export answer into PDF bytes, returned only when size, prefix, digest
 * and revision all agree. The checks go from the outside in, JSON object, then base64, then
 * content, and each stage refuses with its own message.
 */
#include "procedure_sessions/proof_answer.hpp"

#include "domain/app_error.hpp"
#include "procedure_cache/payload_members.hpp"

#include <common/base64.hpp>
#include <common/json.hpp>
#include <reference_protocol/fields.hpp>

#include <string>

namespace procedure_sessions {
namespace {

using domain::AppError;
using procedure_cache::member;
using procedure_cache::text_of;

// Only a JSON integer can match: for an expected 7, 7 passes, while 7.0 and "7" do not.
bool is_revision(const nlohmann::json* value, std::int64_t expected) {
  if (value == nullptr) return false;
  if (value->is_number_integer()) return value->get<std::int64_t>() == expected;
  return value->is_number_unsigned() && expected >= 0 &&
         value->get<std::uint64_t>() == static_cast<std::uint64_t>(expected);
}

}  // namespace

std::vector<std::uint8_t> proof_pdf(std::string_view body, std::int64_t expected_revision) {
  nlohmann::json answer;
  try {
    answer = common::parse_json(body);
  } catch (const common::ReadError&) {
    throw AppError::validation("Réponse d’export invalide.");
  }
  if (!answer.is_object()) throw AppError::validation("Réponse d’export invalide.");
  const std::string* encoded = text_of(member(answer, "pdfBase64"));
  // A missing "pdfBase64" is decoded as empty text; should that give zero bytes, the minimum of
  // five below refuses them.
  auto pdf = common::base64_decode(encoded != nullptr ? std::string_view(*encoded) : std::string_view());
  if (!pdf) throw AppError::validation("PDF invalide.");
  const std::string_view bytes(reinterpret_cast<const char*>(pdf->data()), pdf->size());
  const std::string* sha256 = text_of(member(answer, "sha256"));
  // The size is tested before the hash, so an oversized PDF is refused without being hashed.
  if (bytes.size() < 5 || bytes.size() > max_proof_pdf || !bytes.starts_with("%PDF-") || sha256 == nullptr ||
      *sha256 != reference_protocol::hash(bytes) || !is_revision(member(answer, "revision"), expected_revision))
    throw AppError::validation("Intégrité du PDF non vérifiée.");
  return std::move(*pdf);
}

}  // namespace procedure_sessions
