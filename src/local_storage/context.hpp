// The storage context of an activated profile and the sealed file format.
//
// A context holds the profile key and `binding`, the SHA-256 of a binding text
// chosen by its maker. Every file stored below a directory registered with a
// context (see registry.hpp) is a sealed file, all integers big-endian:
//
//   "CVSAEAD2" | 32-byte random file header | chunk | chunk | ... | terminal chunk
//   chunk:     length L (4 bytes, 0..65536) | 12-byte nonce | L bytes of ciphertext | 16-byte tag
//
// Each chunk is AES-256-GCM under the context's key with the associated data
// domain label (24 bytes) | binding (32) | file header (32) | chunk index (8),
// indexes counting from 0 in file order. Data chunks carry 1 to 65,536 bytes;
// the file ends with exactly one terminal chunk of length 0 whose index is the
// number of data chunks. So a chunk cannot be moved, repeated, dropped or taken
// from another file or profile without the file failing to decode.
//
// A context is immutable and shared through SharedContext; its key is wiped
// when the last holder lets it go.
#pragma once

#include "sqlite/sqlite.hpp"

#include "common/hash.hpp"

#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace local_storage {

/// A 32-byte secret, overwritten with zeros when destroyed.
class Key {
 public:
  static constexpr std::size_t size = 32;

  explicit Key(std::span<const std::uint8_t, size> bytes);
  /// Takes the bytes over and wipes the source.
  Key(Key&& other) noexcept;
  Key& operator=(Key&&) = delete;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key();

  std::span<const std::uint8_t, size> bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, size> bytes_;
};

namespace sealed {

inline constexpr std::string_view magic = "CVSAEAD2";
/// The text at the head of every chunk's associated data, the same for every file of every profile.
inline constexpr std::string_view domain_label = "corvantile-sealed-file-2";
static_assert(domain_label.size() == 24);

inline constexpr std::size_t header_size = 32;
inline constexpr std::size_t prefix_size = 40;        // magic and file header
inline constexpr std::size_t nonce_size = 12;
inline constexpr std::size_t tag_size = 16;
inline constexpr std::size_t chunk_overhead = 32;     // length field, nonce and tag
inline constexpr std::size_t chunk_capacity = 65536;  // largest plaintext of one chunk
inline constexpr std::size_t minimum_file_size = prefix_size + chunk_overhead;

using FileHeader = std::array<std::uint8_t, header_size>;

/// A chunk's length field: four bytes, big-endian.
inline std::uint32_t get_be32(const std::uint8_t* in) {
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}

/// Fills `bytes` from the secure random source; the sealed-storage error when it fails.
void fill_random(std::span<std::uint8_t> bytes);

}  // namespace sealed

class Context {
 public:
  /// `binding` becomes the SHA-256 of the UTF-8 bytes of `binding_text`.
  Context(Key key, std::string_view binding_text);

  std::span<const std::uint8_t, Key::size> key() const { return key_.bytes(); }
  const common::Sha256Digest& binding() const { return binding_; }

  /// The database at `path`, keyed with this context's key and verified;
  /// any fault is the sealed-storage error.
  sqlite::Connection open_db(const std::string& path) const;

  /// A fresh recovery package of this context's key under `phrase` (recovery.hpp).
  std::string recovery_package(std::string_view phrase) const;
  /// The complete sealed file of `plaintext`: every data chunk full but the last.
  std::vector<std::uint8_t> encode(std::span<const std::uint8_t> plaintext) const;

  /// encode() into `file`, whose memory is reused when it has the room:
  /// first touches of fresh memory cost more than the cipher.
  void encode_into(std::span<const std::uint8_t> plaintext, std::vector<std::uint8_t>& file) const;

  /// The same file as encode(), handed to `sink` in consecutive blocks of a
  /// few chunks each, so that a large file can be written as it is sealed.
  void encode_to(std::span<const std::uint8_t> plaintext,
                 const std::function<void(std::span<const std::uint8_t>)>& sink) const;

  /// The plaintext of a sealed file of at most `limit` plaintext bytes.
  /// Any fault, of the file or of the cipher, is the sealed-storage error and
  /// nothing of the file is returned.
  std::vector<std::uint8_t> decode(std::span<const std::uint8_t> file, std::uint64_t limit) const;
  /// decode() into `plaintext`, whose memory is reused; left empty (its old
  /// content wiped) when the file is refused.
  void decode_into(std::span<const std::uint8_t> file, std::uint64_t limit, std::vector<std::uint8_t>& plaintext) const;

  /// Seals `piece` (at most chunk_capacity bytes; empty for the terminal
  /// chunk) as the chunk `index` of the file with `header`, writing its
  /// piece.size() + chunk_overhead bytes at `destination`.
  void seal_chunk(const sealed::FileHeader& header, std::uint64_t index, std::span<const std::uint8_t> piece,
                  std::uint8_t* destination) const;

 private:
  struct CipherFree {
    void operator()(EVP_CIPHER_CTX* cipher) const;
  };
  using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;
  class Encoding;

  /// An AES-256-GCM instance keyed with the key. One serves every chunk of
  /// one encoding or decoding: each chunk sets its own nonce, which starts
  /// the cipher afresh without a new key schedule.
  Cipher cipher(bool encrypt) const;
  /// seal_chunk with a cipher of cipher(true) and a nonce already drawn.
  void seal_with(EVP_CIPHER_CTX* cipher, const sealed::FileHeader& header, std::uint64_t index,
                 std::span<const std::uint8_t> piece, const std::uint8_t* nonce, std::uint8_t* destination) const;
  /// Checks the tag of chunk `index` (`length` bytes of ciphertext, then the
  /// tag) with a cipher of cipher(false) and decrypts it into `out`, which
  /// may be the ciphertext itself; false when the chunk does not authenticate.
  bool open_with(EVP_CIPHER_CTX* cipher, const sealed::FileHeader& header, std::uint64_t index, const std::uint8_t* nonce,
                 const std::uint8_t* ciphertext, std::size_t length, const std::uint8_t* tag, std::uint8_t* out) const;
  friend class SealedReader;

  Key key_;
  common::Sha256Digest binding_;
};

using SharedContext = std::shared_ptr<const Context>;

}  // namespace local_storage
