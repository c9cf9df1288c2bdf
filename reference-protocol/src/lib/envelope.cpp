// Verification of signed envelopes: size limits first, then strict JSON, then
// canonical Base64, then the strict Ed25519 check.
#include "reference_protocol/envelope.hpp"

#include "reference_protocol/decode.hpp"

#include "common/base64.hpp"

namespace reference_protocol {

const common::Record<Envelope>& Envelope::record() {
  static const common::Record<Envelope> record{"Envelope", {
      common::required("payloadBase64", &Envelope::payload_base64),
      common::required("signatureBase64", &Envelope::signature_base64),
  }};
  return record;
}

std::expected<std::string, Error> verify_payload_within(std::string_view envelope_bytes,
                                                        const common::VerifyingKey& key, std::uint64_t cap) {
  const std::uint64_t envelope_limit = cap * 4 / 3 + 1024;
  const std::uint64_t payload_text_limit = 4 * ((cap + 2) / 3);  // padded Base64 of `cap` bytes

  const auto envelope = decode<Envelope>(envelope_bytes, envelope_limit);
  if (!envelope) return std::unexpected(envelope.error());
  if (envelope->payload_base64.size() > payload_text_limit || envelope->signature_base64.size() != 88)
    return std::unexpected(Error{"Taille de signature/payload invalide"});

  std::string payload_bytes;
  if (!common::base64_decode_append(envelope->payload_base64, payload_bytes))
    return std::unexpected(Error{"Base64 invalide"});
  const auto signature = common::base64_decode(envelope->signature_base64);
  if (!signature) return std::unexpected(Error{"Signature Base64 invalide"});
  if (payload_bytes.size() > cap || signature->size() != 64)
    return std::unexpected(Error{"Signature tronquée ou payload excessif"});

  if (!key.verify(payload_bytes, std::span<const std::uint8_t, 64>(signature->data(), 64)))
    return std::unexpected(Error{"Échec de vérification de la signature"});
  return payload_bytes;
}

}  // namespace reference_protocol
