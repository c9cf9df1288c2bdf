// Content hashes: SHA-256 written as 64 lowercase hexadecimal characters.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace common {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

/// The 64 lowercase hexadecimal characters of the SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

/// SHA-256 of bytes given in pieces, for contents too large to hold whole.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  /// The 64 lowercase hexadecimal characters of everything given so far.
  std::string hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

/// True exactly for 64 characters, each 0-9 or a-f.
bool is_sha256_hex(std::string_view text);

}  // namespace common
