// The SQLCipher page format. A page of P bytes ends with R reserved bytes:
// a random 16-byte IV, then the HMAC of the page. The rest of the page (on
// page 1, all but its first 16 bytes, which hold the database's salt in place
// of SQLite's magic text) is encrypted with AES-256-CBC under the raw key and
// that IV, without padding. The HMAC covers the ciphertext, the IV and the
// page number as 4 little-endian bytes; its key is PBKDF2 of the raw key with
// the salt XOR 0x3a, so that it differs from the encryption key.
#pragma once

#include "local_storage/cipher/parameters.hpp"
#include "memory/secret.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace local_storage::cipher {

using Salt = std::array<std::uint8_t, CipherParameters::salt_size>;

/// The keys of one database, shared by its file, its journal and its WAL.
/// Immutable once made; both keys are wiped when the last holder lets go.
struct KeySchedule {
  KeySchedule(const CipherParameters& parameters, memory::Key key, const Salt& salt);

  CipherParameters parameters;
  memory::SecretBytes key;
  memory::SecretBytes hmac_key;
  Salt salt;
};

/// Encrypts and authenticates pages under one key schedule. Holds its own
/// cipher and HMAC contexts, so one codec serves one file at a time.
class PageCodec {
 public:
  explicit PageCodec(std::shared_ptr<const KeySchedule> keys);

  const std::shared_ptr<const KeySchedule>& keys() const noexcept { return keys_; }
  std::uint32_t page_size() const noexcept { return keys_->parameters.page_size; }

  /// Writes the stored form of the plaintext page `page_number` into `out`
  /// (page_size bytes each; they must not overlap).
  void encrypt(std::uint32_t page_number, const std::uint8_t* plain, std::uint8_t* out);
  /// Checks and decrypts a stored page into `out`; false, with `out`
  /// unspecified, when its HMAC does not match (wrong key, altered bytes,
  /// or a page stored under another number). The reserved bytes of the
  /// plaintext are zeros, as SQLite keeps them in its own page buffers: the
  /// WAL's checksums cover them.
  bool decrypt(std::uint32_t page_number, const std::uint8_t* stored, std::uint8_t* out);

  /// Bytes of a keyed pseudo-random pad for `context` under the label
  /// `label`, used to hide the journal's and WAL's checksums of plaintext.
  void pad(std::string_view label, std::span<const std::uint8_t> context, std::span<std::uint8_t> out);

 private:
  void page_hmac(std::uint32_t page_number, const std::uint8_t* data, std::size_t size, std::uint8_t* out);
  void next_iv(std::uint8_t* out);

  struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
  };
  struct MacContextFree {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
  };

  // Freeing the contexts cleanses the key schedules they hold.
  std::shared_ptr<const KeySchedule> keys_;
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> encrypt_;
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> decrypt_;
  std::unique_ptr<EVP_MAC_CTX, MacContextFree> hmac_;
  // IVs drawn from the secure random source 256 at a time: each draw costs
  // a system call (the source's check for a fork).
  std::array<std::uint8_t, 256 * CipherParameters::iv_size> ivs_{};
  std::size_t next_iv_ = 256 * CipherParameters::iv_size;
};

/// Pages encrypted and decrypted by every codec of the process so far: what
/// the layer's work costs is these counts times the cost of one page.
struct PageOperations {
  std::uint64_t encrypted = 0;
  std::uint64_t decrypted = 0;
};
PageOperations page_operations() noexcept;

/// SQLite's 16-byte magic text, which the salt replaces on disk.
inline constexpr std::string_view sqlite_magic{"SQLite format 3\0", 16};

}  // namespace local_storage::cipher
