// Signed envelopes: {"payloadBase64", "signatureBase64"}, the form in which
// the documentary service delivers everything it signs. verify_payload_within
// turns envelope bytes into trusted payload bytes, checking in this order (the
// first failure decides the message):
//
//   envelope above cap * 4 / 3 + 1024 bytes      "JSON trop volumineux"
//   malformed JSON or a repeated name            "JSON ambigu ou invalide"
//   not an Envelope                              "Schéma JSON invalide"
//   payload text above 4 * ceil(cap / 3), or
//   signature text not 88 characters             "Taille de signature/payload invalide"
//   payload not canonical Base64                 "Base64 invalide"
//   signature not canonical Base64               "Signature Base64 invalide"
//   payload above cap, signature not 64 bytes    "Signature tronquée ou payload excessif"
//   strict Ed25519 check fails                   "Échec de vérification de la signature"
//
// The signature covers the decoded payload bytes, not their Base64 text.
#pragma once

#include "reference_protocol/error.hpp"
#include "common/verifying_key.hpp"

#include "common/record.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace reference_protocol {

struct Envelope {
  std::string payload_base64;
  std::string signature_base64;

  static const common::Record<Envelope>& record();
};

/// The cap of verify_payload: 8 MiB of payload.
inline constexpr std::uint64_t default_payload_cap = 8388608;

/// The payload bytes of a signed envelope, at most `cap` of them.
std::expected<std::string, Error> verify_payload_within(std::string_view envelope, const common::VerifyingKey& key,
                                                        std::uint64_t cap);

inline std::expected<std::string, Error> verify_payload(std::string_view envelope, const common::VerifyingKey& key) {
  return verify_payload_within(envelope, key, default_payload_cap);
}

}  // namespace reference_protocol
