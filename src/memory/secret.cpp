// Wiped secret buffers and the raw-key text, both ways.
#include "memory/secret.hpp"

#include <algorithm>
#include <utility>

namespace memory {

// The empty parentheses zero-fill all size + 1 bytes, so the terminator is in place before
// anything is written.
SecretBytes::SecretBytes(std::size_t size) : bytes_(new std::uint8_t[size + 1]()), size_(size) {}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) : SecretBytes(bytes.size()) {
  std::copy(bytes.begin(), bytes.end(), bytes_.get());
}

// The size is zeroed along with the pointer, so the emptied source reports no bytes and its
// destructor has nothing to wipe.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // Must come before the assignment below, which frees the old array without clearing it.
    wipe();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::wipe() noexcept {
  if (bytes_) wipe_memory(bytes_.get(), size_ + 1);
}

SecretBytes raw_key_text(Key key) {
  static constexpr char digits[] = "0123456789abcdef";
  // Three characters frame the digits, so a 32-byte key takes 3 + 64 = 67; the byte 0xa7 is
  // written as a then 7.
  SecretBytes text(3 + 2 * key.size());
  std::uint8_t* out = text.data();
  *out++ = 'x';
  *out++ = '\'';
  for (const std::uint8_t byte : key) {
    *out++ = static_cast<std::uint8_t>(digits[byte >> 4]);
    *out++ = static_cast<std::uint8_t>(digits[byte & 0x0f]);
  }
  *out = '\'';
  return text;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<SecretBytes> parse_raw_key(std::string_view text) {
  constexpr std::size_t digits = 2 * 32;
  // The length is tested first, so the indexing and back() never run on an empty or short text.
  if (text.size() != digits + 3 || (text[0] != 'x' && text[0] != 'X') || text[1] != '\'' || text.back() != '\'') {
    return std::nullopt;
  }
  SecretBytes key(32);
  for (std::size_t i = 0; i < 32; ++i) {
    const int high = hex_value(text[2 + 2 * i]);
    const int low = hex_value(text[3 + 2 * i]);
    // Returning here destroys key, which wipes the bytes decoded so far.
    if (high < 0 || low < 0) return std::nullopt;
    key.data()[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return key;
}

}  // namespace memory
