// offline::verify: sizes, canonical base64, strict Ed25519, then the payload.
#include "identity_protocol/offline.hpp"

#include "common/verifying_key.hpp"

#include "common/base64.hpp"

namespace identity_protocol::offline {

Permit verify(const SignedPermit& permit, const common::VerifyingKey& key) {
  // 64 bytes encode to 88 characters: 22 groups of four, the last one padded.
  if (permit.payload.size() > max_payload_text || permit.signature.size() != signature_text)
    throw Refusal(size_refused);
  auto payload = common::base64_decode(permit.payload);
  if (!payload) throw Refusal(encoding_invalid);
  const auto signature = common::base64_decode(permit.signature);
  // With less padding, 88 characters can decode to 65 or 66 bytes, and the span below needs 64.
  if (!signature || signature->size() != 64) throw Refusal(signature_invalid);
  // A view into payload, which must outlive both uses.
  const std::string_view bytes(reinterpret_cast<const char*>(payload->data()), payload->size());
  if (!key.verify(bytes, std::span<const std::uint8_t, 64>(signature->data(), 64))) throw Refusal(signature_refused);
  // Parsed only once the signature over these same bytes holds.
  return read_payload(bytes);
}

}  // namespace identity_protocol::offline
