// Sealed files: the whole-buffer encoder and decoder over AES-256-GCM chunks.
#include "local_storage/context.hpp"

#include "local_storage/error.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

namespace local_storage {
namespace {

using sealed::chunk_capacity;
using sealed::chunk_overhead;
using sealed::FileHeader;
using sealed::get_be32;
using sealed::header_size;
using sealed::nonce_size;
using sealed::prefix_size;
using sealed::tag_size;

constexpr std::size_t associated_data_size = 96;

// Fetched once: an implicit fetch on every chunk would cost a lookup each time.
const EVP_CIPHER* aes_256_gcm() {
  static const std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
      EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr), &EVP_CIPHER_free);
  return cipher.get();
}

void put_be32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i, value >>= 8) out[i] = static_cast<std::uint8_t>(value);
}

std::array<std::uint8_t, associated_data_size> associated_data(const common::Sha256Digest& binding,
                                                                 const FileHeader& header, std::uint64_t index) {
  std::array<std::uint8_t, associated_data_size> data{};
  auto out = std::copy(sealed::domain_label.begin(), sealed::domain_label.end(), data.begin());
  out = std::copy(binding.begin(), binding.end(), out);
  out = std::copy(header.begin(), header.end(), out);
  for (int shift = 56; shift >= 0; shift -= 8) *out++ = static_cast<std::uint8_t>(index >> shift);
  assert(out == data.end());
  return data;
}

std::size_t sealed_size(std::size_t plaintext_size) {
  const std::size_t chunks = (plaintext_size + chunk_capacity - 1) / chunk_capacity;
  return prefix_size + plaintext_size + chunk_overhead * chunks + chunk_overhead;
}

}  // namespace

void sealed::fill_random(std::span<std::uint8_t> bytes) {
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw fail();
}

Key::Key(std::span<const std::uint8_t, size> bytes) { std::copy(bytes.begin(), bytes.end(), bytes_.begin()); }

Key::Key(Key&& other) noexcept : bytes_(other.bytes_) { OPENSSL_cleanse(other.bytes_.data(), size); }

Key::~Key() { OPENSSL_cleanse(bytes_.data(), size); }

Context::Context(Key key, std::string_view binding_text)
    : key_(std::move(key)), binding_(common::sha256(binding_text)) {}

void Context::CipherFree::operator()(EVP_CIPHER_CTX* cipher) const { EVP_CIPHER_CTX_free(cipher); }

Context::Cipher Context::cipher(bool encrypt) const {
  Cipher cipher(EVP_CIPHER_CTX_new());
  // The default GCM nonce length is the 96 bits used here.
  if (!cipher ||
      EVP_CipherInit_ex2(cipher.get(), aes_256_gcm(), key_.bytes().data(), nullptr, encrypt ? 1 : 0, nullptr) != 1)
    throw fail();
  return cipher;
}

void Context::seal_chunk(const FileHeader& header, std::uint64_t index, std::span<const std::uint8_t> piece,
                         std::uint8_t* destination) const {
  std::array<std::uint8_t, nonce_size> nonce{};
  sealed::fill_random(nonce);
  seal_with(cipher(true).get(), header, index, piece, nonce.data(), destination);
}

void Context::seal_with(EVP_CIPHER_CTX* gcm, const FileHeader& header, std::uint64_t index,
                        std::span<const std::uint8_t> piece, const std::uint8_t* nonce,
                        std::uint8_t* destination) const {
  assert(piece.size() <= chunk_capacity);
  put_be32(destination, static_cast<std::uint32_t>(piece.size()));
  std::copy_n(nonce, nonce_size, destination + 4);

  const auto aad = associated_data(binding_, header, index);
  std::uint8_t* ciphertext = destination + 4 + nonce_size;
  int written = 0;
  bool ok = EVP_EncryptInit_ex2(gcm, nullptr, nullptr, nonce, nullptr) == 1 &&
            EVP_EncryptUpdate(gcm, nullptr, &written, aad.data(), static_cast<int>(aad.size())) == 1;
  if (ok && !piece.empty())
    ok = EVP_EncryptUpdate(gcm, ciphertext, &written, piece.data(), static_cast<int>(piece.size())) == 1;
  ok = ok && EVP_EncryptFinal_ex(gcm, ciphertext + piece.size(), &written) == 1 &&
       EVP_CIPHER_CTX_ctrl(gcm, EVP_CTRL_GCM_GET_TAG, tag_size, ciphertext + piece.size()) == 1;
  if (!ok) throw fail();
}

// The random draws and the cipher of one encoding. The header and every
// chunk's nonce come in one draw: each call to the random source costs about
// as much as sealing a few kilobytes.
class Context::Encoding {
 public:
  Encoding(const Context& context, std::span<const std::uint8_t> plaintext)
      : context_(context),
        plaintext_(plaintext),
        random_(header_size + ((plaintext.size() + chunk_capacity - 1) / chunk_capacity + 1) * nonce_size),
        gcm_(context.cipher(true)) {
    sealed::fill_random(random_);
    std::copy_n(random_.begin(), header_size, header_.begin());
  }
  Encoding(const Encoding&) = delete;
  Encoding& operator=(const Encoding&) = delete;
  ~Encoding() { OPENSSL_cleanse(random_.data(), random_.size()); }

  /// The magic and the header: prefix_size bytes.
  void prefix(std::uint8_t* out) const {
    out = std::copy(sealed::magic.begin(), sealed::magic.end(), out);
    std::copy(header_.begin(), header_.end(), out);
  }

  bool finished() const { return finished_; }

  /// Seals the next chunk (the terminal one after the data) at `out`; answers its size.
  std::size_t next(std::uint8_t* out) {
    assert(!finished_);
    const std::size_t start = static_cast<std::size_t>(index_) * chunk_capacity;
    const auto piece = start < plaintext_.size()
                           ? plaintext_.subspan(start, std::min(chunk_capacity, plaintext_.size() - start))
                           : std::span<const std::uint8_t>{};
    finished_ = piece.empty();
    const std::uint8_t* nonce = random_.data() + header_size + index_ * nonce_size;
    context_.seal_with(gcm_.get(), header_, index_, piece, nonce, out);
    ++index_;
    return piece.size() + chunk_overhead;
  }

 private:
  const Context& context_;
  std::span<const std::uint8_t> plaintext_;
  std::vector<std::uint8_t> random_;
  FileHeader header_{};
  Cipher gcm_;
  std::uint64_t index_ = 0;
  bool finished_ = false;
};

std::vector<std::uint8_t> Context::encode(std::span<const std::uint8_t> plaintext) const {
  std::vector<std::uint8_t> file;
  encode_into(plaintext, file);
  return file;
}

void Context::encode_into(std::span<const std::uint8_t> plaintext, std::vector<std::uint8_t>& file) const {
  Encoding encoding(*this, plaintext);
  file.resize(sealed_size(plaintext.size()));
  encoding.prefix(file.data());
  std::size_t position = prefix_size;
  while (!encoding.finished()) position += encoding.next(file.data() + position);
  assert(position == file.size());
}

void Context::encode_to(std::span<const std::uint8_t> plaintext,
                        const std::function<void(std::span<const std::uint8_t>)>& sink) const {
  constexpr std::size_t block_chunks = 16;
  Encoding encoding(*this, plaintext);
  // Kept by the thread: a fresh megabyte each time would cost its page
  // faults again. It only ever holds sealed bytes.
  thread_local std::vector<std::uint8_t> block(block_chunks * (chunk_capacity + chunk_overhead));
  encoding.prefix(block.data());
  std::size_t used = prefix_size;
  while (!encoding.finished()) {
    if (block.size() - used < chunk_capacity + chunk_overhead) {
      sink({block.data(), used});
      used = 0;
    }
    used += encoding.next(block.data() + used);
  }
  sink({block.data(), used});
}

bool Context::open_with(EVP_CIPHER_CTX* gcm, const FileHeader& header, std::uint64_t index, const std::uint8_t* nonce,
                        const std::uint8_t* ciphertext, std::size_t length, const std::uint8_t* tag,
                        std::uint8_t* out) const {
  assert(length <= chunk_capacity);
  const auto aad = associated_data(binding_, header, index);
  int written = 0;
  bool ok = EVP_DecryptInit_ex2(gcm, nullptr, nullptr, nonce, nullptr) == 1 &&
            EVP_DecryptUpdate(gcm, nullptr, &written, aad.data(), static_cast<int>(aad.size())) == 1;
  if (ok && length > 0) ok = EVP_DecryptUpdate(gcm, out, &written, ciphertext, static_cast<int>(length)) == 1;
  return ok && EVP_CIPHER_CTX_ctrl(gcm, EVP_CTRL_GCM_SET_TAG, tag_size, const_cast<std::uint8_t*>(tag)) == 1 &&
         EVP_DecryptFinal_ex(gcm, out + length, &written) == 1;
}

std::vector<std::uint8_t> Context::decode(std::span<const std::uint8_t> file, std::uint64_t limit) const {
  std::vector<std::uint8_t> plaintext;
  decode_into(file, limit, plaintext);
  return plaintext;
}

void Context::decode_into(std::span<const std::uint8_t> file, std::uint64_t limit,
                          std::vector<std::uint8_t>& plaintext) const {
  // The old content is overwritten in place rather than wiped first: a reused
  // buffer of the right size costs no pass over memory beyond the cipher's.
  const auto refuse = [&plaintext] {
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    plaintext.clear();
    return fail();
  };
  if (file.size() < sealed::minimum_file_size ||
      !std::equal(sealed::magic.begin(), sealed::magic.end(), file.begin()))
    throw refuse();
  FileHeader header{};
  std::copy_n(file.begin() + sealed::magic.size(), header_size, header.begin());

  // First the chunk structure, from the length fields alone, so that the
  // output is allocated once: lengths in range, the total within the limit,
  // every chunk inside the file, and exactly one terminal chunk, at the end.
  std::uint64_t total = 0;
  for (std::size_t position = prefix_size;;) {
    const std::uint32_t length = get_be32(file.data() + position);
    if (length > chunk_capacity || total + length > limit || file.size() - position < length + chunk_overhead)
      throw refuse();
    position += length + chunk_overhead;
    if (length == 0) {
      if (position != file.size()) throw refuse();
      break;
    }
    total += length;
    if (file.size() - position < chunk_overhead) throw refuse();
  }

  // Then every chunk's tag, checked in constant time by the GCM finalisation;
  // the plaintext of a file that fails anywhere is wiped, never returned.
  if (plaintext.size() > total) OPENSSL_cleanse(plaintext.data() + total, plaintext.size() - total);
  plaintext.resize(static_cast<std::size_t>(total));
  const Cipher gcm = cipher(false);
  std::size_t out = 0;
  std::uint64_t index = 0;
  for (std::size_t position = prefix_size;; ++index) {
    const std::uint32_t length = get_be32(file.data() + position);
    const std::uint8_t* nonce = file.data() + position + 4;
    const std::uint8_t* ciphertext = nonce + nonce_size;
    if (!open_with(gcm.get(), header, index, nonce, ciphertext, length, ciphertext + length, plaintext.data() + out))
      throw refuse();
    if (length == 0) return;
    out += length;
    position += length + chunk_overhead;
  }
}

}  // namespace local_storage
