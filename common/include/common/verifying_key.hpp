// Ed25519 verification keys and strict signature verification.
//
// A VerifyingKey is the 32-byte encoding of a curve point, checked once when
// the key is made: canonical (y below the field prime, no "negative zero"
// x) and not of small order. Keys come from PEM SubjectPublicKeyInfo text
// (public_key) or from raw bytes (VerifyingKey::from_bytes).
//
// verify() is stricter than plain RFC 8032: S must be below the group order,
// R must be a canonical point that is not of small order, and the check is
// the cofactorless equation encode([S]B - [k]A) == R, so a signature has one
// accepted form only.
//
// Keys are plain values; one key may be used by any number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace common {

/// The refusal of a key: one of the static texts below.
struct KeyError {
  std::string_view message;

  friend bool operator==(const KeyError&, const KeyError&) = default;
};

class VerifyingKey {
 public:
  /// Refuses with "Clé Ed25519/SPKI invalide" when the bytes are not the
  /// canonical encoding of a curve point, "Clé faible" for a point of small order.
  static std::expected<VerifyingKey, KeyError> from_bytes(std::span<const std::uint8_t, 32> encoding);

  /// True when `signature` is a strict Ed25519 signature of `message` by this key.
  bool verify(std::string_view message, std::span<const std::uint8_t, 64> signature) const;

  friend bool operator==(const VerifyingKey&, const VerifyingKey&) = default;

 private:
  explicit VerifyingKey(std::span<const std::uint8_t, 32> encoding);

  std::array<std::uint8_t, 32> encoding_{};
};

/// Reads a key from PEM text holding the DER SubjectPublicKeyInfo of an
/// Ed25519 key ("-----BEGIN PUBLIC KEY-----" ...). Refuses with "Clé
/// Ed25519/SPKI invalide" or "Clé faible".
std::expected<VerifyingKey, KeyError> public_key(std::string_view pem);

}  // namespace common
