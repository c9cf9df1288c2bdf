// The recovery package of a profile key: the content of a ".cvkey" file.
//
// The profile key is sealed (context.hpp) under a wrapping context whose key
// is Argon2id (v19, 64 MiB, 3 passes, 1 lane) of the recovery phrase and a
// random 16-byte salt, and whose binding text is wrapping_label followed by
// the profile's binding digest in lowercase hex. The package is compact JSON:
//
//   {"format":1,"binding":"<64 hex>","salt":[16 bytes],"sealed":[bytes]}
//
// Context::recovery_package makes a package. Every refusal of a package, a wrong phrase included, is the sealed-storage
// error; only a phrase out of bounds is a Validation error.
#pragma once

#include "memory/secret.hpp"
#include "local_storage/context.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace local_storage {

inline constexpr std::string_view wrapping_label = "cvkey-recovery-1";
static_assert(wrapping_label.size() == 16);

inline constexpr std::string_view phrase_message =
    "Utilisez une phrase de récupération d’au moins 16 caractères (maximum 1 024 octets).";

inline constexpr std::size_t package_limit = 8192;

/// The package record and its strict JSON reader and writer.
struct RecoveryKey {
  std::uint32_t format = 1;
  std::string binding;
  std::array<std::uint8_t, 16> salt{};
  std::vector<std::uint8_t> sealed;

  /// The compact JSON text, members in the order above.
  std::string to_json() const;
  /// Reads one object with exactly the four members (any order), or the same
  /// four values as an array; the sealed-storage error for anything else.
  static RecoveryKey parse(std::string_view text);
};

/// Argon2id of the phrase (at least 16 characters, at most 1,024 bytes) and the salt.
memory::SecretBytes recovery_wrapping_key(std::string_view phrase, std::span<const std::uint8_t, 16> salt);

/// The wrapping context of a package for the profile whose binding digest is
/// written as `hex_binding`.
Context wrapping_context(const memory::SecretBytes& wrapping_key, std::string_view hex_binding);

/// The profile key held in `package`, for the profile created with `binding_text`.
Key recover_key(std::span<const std::uint8_t> package, std::string_view phrase, std::string_view binding_text);

}  // namespace local_storage
