// One page encrypted and authenticated, or checked and decrypted, with OpenSSL.
#include "local_storage/cipher/page_codec.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace local_storage::cipher {
namespace {

constexpr std::uint8_t hmac_salt_mask = 0x3a;

const EVP_MD* digest_of(const CipherParameters& parameters) {
  switch (parameters.hmac_digest) {
    case HmacDigest::sha1: return EVP_sha1();
    case HmacDigest::sha256: return EVP_sha256();
    case HmacDigest::sha512: return EVP_sha512();
  }
  return nullptr;
}

std::atomic<std::uint64_t> pages_encrypted{0};
std::atomic<std::uint64_t> pages_decrypted{0};

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

PageOperations page_operations() noexcept {
  return {pages_encrypted.load(std::memory_order_relaxed), pages_decrypted.load(std::memory_order_relaxed)};
}

KeySchedule::KeySchedule(const CipherParameters& parameters_, memory::Key key_, const Salt& salt_)
    : parameters(parameters_), key(key_), hmac_key(CipherParameters::key_size), salt(salt_) {
  Salt hmac_salt = salt;
  for (std::uint8_t& byte : hmac_salt) byte ^= hmac_salt_mask;
  require(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(key.data()), static_cast<int>(key.size()), hmac_salt.data(),
                            static_cast<int>(hmac_salt.size()), static_cast<int>(parameters.hmac_kdf_iterations),
                            digest_of(parameters), static_cast<int>(hmac_key.size()), hmac_key.data()) == 1,
          "HMAC key derivation failed");
}

PageCodec::PageCodec(std::shared_ptr<const KeySchedule> keys)
    : keys_(std::move(keys)), encrypt_(EVP_CIPHER_CTX_new()), decrypt_(EVP_CIPHER_CTX_new()) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  if (mac != nullptr) hmac_.reset(EVP_MAC_CTX_new(mac));
  EVP_MAC_free(mac);
  char digest[16];
  std::strncpy(digest, keys_->parameters.digest_name(), sizeof digest - 1);
  digest[sizeof digest - 1] = 0;
  const OSSL_PARAM mac_parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                       OSSL_PARAM_construct_end()};
  require(encrypt_ && decrypt_ && hmac_ &&
              EVP_EncryptInit_ex(encrypt_.get(), EVP_aes_256_cbc(), nullptr, keys_->key.data(), nullptr) == 1 &&
              EVP_DecryptInit_ex(decrypt_.get(), EVP_aes_256_cbc(), nullptr, keys_->key.data(), nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(encrypt_.get(), 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(decrypt_.get(), 0) == 1 &&
              EVP_MAC_init(hmac_.get(), keys_->hmac_key.data(), keys_->hmac_key.size(), mac_parameters) == 1,
          "cipher contexts unavailable");
}

void PageCodec::page_hmac(std::uint32_t page_number, const std::uint8_t* data, std::size_t size, std::uint8_t* out) {
  const std::uint8_t number[4] = {static_cast<std::uint8_t>(page_number), static_cast<std::uint8_t>(page_number >> 8),
                                  static_cast<std::uint8_t>(page_number >> 16),
                                  static_cast<std::uint8_t>(page_number >> 24)};
  std::uint8_t tag[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  require(EVP_MAC_init(hmac_.get(), nullptr, 0, nullptr) == 1 && EVP_MAC_update(hmac_.get(), data, size) == 1 &&
              EVP_MAC_update(hmac_.get(), number, sizeof number) == 1 &&
              EVP_MAC_final(hmac_.get(), tag, &length, sizeof tag) == 1,
          "page HMAC failed");
  std::memcpy(out, tag, keys_->parameters.hmac_size());
}

void PageCodec::next_iv(std::uint8_t* out) {
  if (next_iv_ == ivs_.size()) {
    require(RAND_bytes(ivs_.data(), static_cast<int>(ivs_.size())) == 1, "random source failed");
    next_iv_ = 0;
  }
  std::copy_n(ivs_.begin() + static_cast<std::ptrdiff_t>(next_iv_), CipherParameters::iv_size, out);
  next_iv_ += CipherParameters::iv_size;
}

void PageCodec::encrypt(std::uint32_t page_number, const std::uint8_t* plain, std::uint8_t* out) {
  const CipherParameters& p = keys_->parameters;
  const std::size_t start = page_number == 1 ? CipherParameters::salt_size : 0;
  const std::size_t length = p.page_size - p.reserve - start;
  std::uint8_t* iv = out + p.page_size - p.reserve;
  next_iv(iv);
  std::fill(iv + CipherParameters::iv_size, out + p.page_size, std::uint8_t{0});
  int written = 0;
  require(EVP_EncryptInit_ex(encrypt_.get(), nullptr, nullptr, nullptr, iv) == 1 &&
              EVP_EncryptUpdate(encrypt_.get(), out + start, &written, plain + start, static_cast<int>(length)) == 1 &&
              static_cast<std::size_t>(written) == length,
          "page encryption failed");
  page_hmac(page_number, out + start, length + CipherParameters::iv_size, iv + CipherParameters::iv_size);
  if (start != 0) std::copy(keys_->salt.begin(), keys_->salt.end(), out);
  pages_encrypted.fetch_add(1, std::memory_order_relaxed);
}

bool PageCodec::decrypt(std::uint32_t page_number, const std::uint8_t* stored, std::uint8_t* out) {
  const CipherParameters& p = keys_->parameters;
  const std::size_t start = page_number == 1 ? CipherParameters::salt_size : 0;
  const std::size_t length = p.page_size - p.reserve - start;
  const std::uint8_t* iv = stored + p.page_size - p.reserve;
  std::uint8_t tag[EVP_MAX_MD_SIZE];
  page_hmac(page_number, stored + start, length + CipherParameters::iv_size, tag);
  if (CRYPTO_memcmp(tag, iv + CipherParameters::iv_size, p.hmac_size()) != 0) return false;
  int written = 0;
  require(EVP_DecryptInit_ex(decrypt_.get(), nullptr, nullptr, nullptr, iv) == 1 &&
              EVP_DecryptUpdate(decrypt_.get(), out + start, &written, stored + start, static_cast<int>(length)) == 1 &&
              static_cast<std::size_t>(written) == length,
          "page decryption failed");
  std::fill(out + p.page_size - p.reserve, out + p.page_size, std::uint8_t{0});
  if (start != 0) std::copy(sqlite_magic.begin(), sqlite_magic.end(), out);
  pages_decrypted.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void PageCodec::pad(std::string_view label, std::span<const std::uint8_t> context, std::span<std::uint8_t> out) {
  std::uint8_t tag[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  require(EVP_MAC_init(hmac_.get(), nullptr, 0, nullptr) == 1 &&
              EVP_MAC_update(hmac_.get(), reinterpret_cast<const unsigned char*>(label.data()), label.size()) == 1 &&
              EVP_MAC_update(hmac_.get(), context.data(), context.size()) == 1 &&
              EVP_MAC_final(hmac_.get(), tag, &length, sizeof tag) == 1 && out.size() <= length,
          "pad HMAC failed");
  std::copy_n(tag, out.size(), out.begin());
  memory::wipe_memory(tag, sizeof tag);
}

}  // namespace local_storage::cipher
