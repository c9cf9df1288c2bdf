// Signing in the tests: the key pairs of RFC 8032 TEST 1 and TEST 2 and
// envelopes signed here with OpenSSL.
#pragma once

#include "common/verifying_key.hpp"
#include "test_support.hpp"

#include "common/base64.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reference_protocol_test {

inline constexpr const char* seed_1 = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
inline constexpr const char* public_1 = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
inline constexpr const char* public_2 = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";

inline common::VerifyingKey key(const char* hex) {
  const auto bytes = from_hex(hex);
  return *common::VerifyingKey::from_bytes(std::span<const std::uint8_t, 32>(bytes.data(), 32));
}

/// The Ed25519 signature of `message` by the key of seed_1.
inline std::string sign(std::string_view message) {
  const auto seed = from_hex(seed_1);
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    throw std::runtime_error("signing failed");
  return signature;
}

inline std::string envelope(std::string_view payload_text, std::string_view signature_text) {
  return R"({"payloadBase64":")" + std::string(payload_text) + R"(","signatureBase64":")" +
         std::string(signature_text) + R"("})";
}

inline std::string signed_envelope(std::string_view payload) {
  return envelope(common::base64_encode(payload), common::base64_encode(sign(payload)));
}

}  // namespace reference_protocol_test
