/*
 * Turns a one-byte seed into an Ed25519 key pair through OpenSSL and hands back only the public
 * half, so one seed gives the same key on each call.
 */
#include "identity_protocol/development_key.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace identity_protocol::offline {

common::VerifyingKey development_public_key(std::uint8_t seed) {
  std::array<std::uint8_t, 32> secret;
  secret.fill(seed);
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pair(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.data(), secret.size()), EVP_PKEY_free);
  // OpenSSL holds its own copy by now; wiping comes before the checks so that a throw leaves no
  // secret on the stack.
  OPENSSL_cleanse(secret.data(), secret.size());
  std::array<std::uint8_t, 32> encoding{};
  std::size_t length = encoding.size();
  if (!pair || EVP_PKEY_get_raw_public_key(pair.get(), encoding.data(), &length) != 1 || length != 32)
    throw std::runtime_error("development key derivation failed");
  auto key = common::VerifyingKey::from_bytes(encoding);
  if (!key) throw std::runtime_error("development key derivation failed");
  return *key;
}

}  // namespace identity_protocol::offline
