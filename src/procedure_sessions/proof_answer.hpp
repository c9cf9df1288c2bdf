// The documentary service's answer to a proof export: a JSON object whose
// "pdfBase64" holds the proof PDF, "sha256" its digest in lower-case
// hexadecimal and "revision" the revision it proves. Pure: reads bytes,
// writes nothing.
//
//   const auto pdf = procedure_sessions::proof_pdf(body, snapshot.base_revision);  // or Validation
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace procedure_sessions {

/// The largest answer read: 180 MiB.
inline constexpr std::size_t max_proof_answer = 188'743'680;
/// The largest proof PDF kept: 128 MiB.
inline constexpr std::size_t max_proof_pdf = 134'217'728;

/// The decoded PDF, 5 to max_proof_pdf bytes beginning "%PDF-", whose
/// digest is "sha256" exactly and whose "revision" is `expected_revision`.
/// Refusals: "Réponse d’export invalide." (no JSON object), "PDF invalide."
/// (no strict Base64), "Intégrité du PDF non vérifiée." (the rest; an absent
/// "pdfBase64" is an empty file).
std::vector<std::uint8_t> proof_pdf(std::string_view body, std::int64_t expected_revision);

}  // namespace procedure_sessions
