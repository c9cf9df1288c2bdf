// Key material in memory: a fixed-size buffer overwritten with zeros when it
// is released, and the raw-key text x'…' that SQLCipher takes as a key given
// as 64 hexadecimal digits, used without key derivation.
#pragma once

#include <string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace memory {

/// The 32 bytes of a raw key.
using Key = std::span<const std::uint8_t, 32>;

/// A buffer of secret bytes. Its size is fixed when it is made, so the bytes
/// are never copied by a reallocation; a zero byte follows the last one so
/// that a secret text can be handed to C interfaces. Wiped when released.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size);
  explicit SecretBytes(std::span<const std::uint8_t> bytes);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes();

  std::uint8_t* data() noexcept { return bytes_.get(); }
  const std::uint8_t* data() const noexcept { return bytes_.get(); }
  std::size_t size() const noexcept { return size_; }
  std::span<const std::uint8_t> bytes() const noexcept { return {bytes_.get(), size_}; }
  std::string_view text() const noexcept { return {c_str(), size_}; }
  const char* c_str() const noexcept { return bytes_ ? reinterpret_cast<const char*>(bytes_.get()) : ""; }

 private:
  void wipe() noexcept;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

/// Overwrites `size` bytes at `data` with zeros in a way the compiler keeps:
/// glibc's explicit_bzero is memset (vector stores) that the compiler may not
/// remove; OPENSSL_cleanse stores 8 bytes at a time. Inline, for the wiping
/// allocator calls it on every block SQLite frees.
inline void wipe_memory(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) explicit_bzero(data, size);
}

/// The raw-key text: x' followed by the 64 lowercase hexadecimal digits of
/// the key and a closing quote.
SecretBytes raw_key_text(Key key);

/// The key of a raw-key text (x' or X', 64 hexadecimal digits of either
/// case, a closing quote), or none for any other text.
std::optional<SecretBytes> parse_raw_key(std::string_view text);

}  // namespace memory
