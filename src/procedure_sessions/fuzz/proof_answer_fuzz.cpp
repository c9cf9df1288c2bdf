// Fuzzes the check of a proof export answer. The first byte is the revision
// asked; the rest is the answer's body, or, when the first byte is odd, the
// PDF bytes wrapped here in a well-formed answer, so that the size, prefix,
// digest and revision checks are reached. Either one of the three Validation
// refusals, or a PDF of 5 to 128 MiB bytes beginning "%PDF-".
#include "domain/app_error.hpp"
#include "procedure_sessions/proof_answer.hpp"

#include <common/base64.hpp>
#include <common/json.hpp>
#include <nlohmann/json.hpp>
#include <reference_protocol/fields.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::int64_t revision = data[0] >> 1;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string body =
      (data[0] & 1) == 0
          ? std::string(rest)
          : common::write_json({{"pdfBase64", common::base64_encode(rest)},
                                {"sha256", reference_protocol::hash(rest)},
                                {"revision", revision}});
  try {
    const auto pdf = procedure_sessions::proof_pdf(body, revision);
    const std::string_view kept(reinterpret_cast<const char*>(pdf.data()), pdf.size());
    if (pdf.size() < 5 || pdf.size() > procedure_sessions::max_proof_pdf || !kept.starts_with("%PDF-"))
      __builtin_trap();
  } catch (const domain::AppError& error) {
    const std::string& message = error.message();
    if (error.kind() != domain::ErrorKind::Validation ||
        (message != "Réponse d’export invalide." && message != "PDF invalide." &&
         message != "Intégrité du PDF non vérifiée."))
      __builtin_trap();
  }
  return 0;
}
