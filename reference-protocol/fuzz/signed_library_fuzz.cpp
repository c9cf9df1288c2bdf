// Signed library documents through verify, then the checks a verified
// catalogue meets before installation: validate (inside verify), the search
// descriptors and the transition from a fixed installed catalogue, and the
// rollback check against its reference. Any input is refused with a
// message or accepted; an accepted catalogue, written back and verified
// again, is the same catalogue.
//
// Input: one flag byte, then the bytes. Flag bit 0 clear: the bytes are the
// envelope, verified against the fixed key. Bit 0 set: the bytes are the
// payload, signed with the fixed key first (so that the payload's strict
// reading and validation are reached).
#include "reference_protocol/envelope.hpp"
#include "reference_protocol/fields.hpp"
#include "reference_protocol/history.hpp"
#include "reference_protocol/library.hpp"
#include "reference_protocol/search/descriptor.hpp"

#include "sample_catalog.hpp"

#include "common/base64.hpp"
#include "common/record.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using reference_protocol::Catalog;

struct Signer {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  std::optional<common::VerifyingKey> verifying;

  std::string envelope(std::string_view payload) const {
    std::array<std::uint8_t, 64> signature{};
    std::size_t length = signature.size();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length,
                       reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) != 1)
      std::abort();
    return R"({"payloadBase64":")" + common::base64_encode(payload) + R"(","signatureBase64":")" +
           common::base64_encode(std::span<const std::uint8_t>(signature)) + "\"}";
  }
};

const Signer& signer() {
  static const Signer held = [] {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(7);
    Signer made{{EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), EVP_PKEY_free},
                std::nullopt};
    std::array<std::uint8_t, 32> raw{};
    std::size_t length = raw.size();
    if (!made.key || EVP_PKEY_get_raw_public_key(made.key.get(), raw.data(), &length) != 1) std::abort();
    auto verifying = common::VerifyingKey::from_bytes(raw);
    if (!verifying) std::abort();
    made.verifying = *verifying;
    return made;
  }();
  return held;
}

/// The catalogue taken as installed: the protocol tests' sample, which uses
/// every member.
const Catalog& installed() {
  static const Catalog held = reference_protocol_test::sample_catalog();
  return held;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string envelope = (data[0] & 1) != 0 ? signer().envelope(bytes) : std::string(bytes);

  const auto library = reference_protocol::verify(envelope, *signer().verifying);
  if (!library || !library->catalog) return 0;
  const Catalog& catalog = *library->catalog;
  (void)reference_protocol::search::search_descriptors(catalog);
  (void)reference_protocol::search::active_search_descriptors(catalog);
  (void)reference_protocol::transition(installed(), catalog);
  const std::string reference = reference_protocol::hash(common::to_text(installed()));
  (void)reference_protocol::monotone_reference(catalog, library->payload, installed().library_version, reference);

  const auto again = reference_protocol::verify(signer().envelope(common::to_text(catalog)), *signer().verifying);
  if (!again || !again->catalog || !(*again->catalog == catalog)) std::abort();
  return 0;
}
