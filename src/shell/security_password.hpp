// Password hashing of the local accounts: Argon2id hashes written as PHC
// strings ("$argon2id$v=19$m=19456,t=2,p=1$<salt>$<output>"), kept in the
// password_hash column of users.
//
//   const std::string stored = security::hash(password);  // refuses the policy's outsiders
//   if (security::verify(typed, stored)) ...               // never throws
//
// verify() reads the PHC string itself rather than through libargon2, whose
// decoder takes a missing version field for 0x10: here a missing version is
// 0x13. Any of the three variants and any valid costs verify, so hashes
// made elsewhere keep working; a stored text that is no such string (the
// marker "cloud-login-disabled" of central accounts) never verifies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace security {

/// A PHC string of Argon2, as read or to be written.
struct PhcHash {
  enum class Variant : std::uint8_t { argon2d, argon2i, argon2id };
  Variant variant = Variant::argon2id;
  std::uint32_t version = 0x13;
  std::uint32_t memory_kib = 0;
  std::uint32_t passes = 0;
  std::uint32_t lanes = 0;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> output;

  /// Reads "$<variant>[$v=<16|19>]$m=<m>,t=<t>,p=<p>$<salt>$<output>", the
  /// salt and output in base64 without padding; none for anything else. The
  /// costs are read as decimal numbers without leading zeros, and not checked.
  static std::optional<PhcHash> parse(std::string_view text);
  /// The string with every field, the version included.
  std::string to_string() const;
};

/// Bounds of a new password: characters counted as code points, bytes of UTF-8.
inline constexpr std::size_t password_min_characters = 12;
inline constexpr std::size_t password_max_bytes = 1024;

/// The Argon2id PHC string of `password` with a fresh 16-byte salt, 19456 KiB,
/// 2 passes, 1 lane and a 32-byte output. Refuses a password outside the
/// bounds with Validation "Le mot de passe doit contenir au moins 12
/// caractères (maximum 1 024 octets)."; a failure of the random source or of
/// the computation is Storage "Impossible de sécuriser le compte.".
std::string hash(std::string_view password);

/// True only when `password` matches the PHC string `stored`. False without
/// computing for a password above 1024 bytes and for a stored text that is no
/// PHC string of Argon2 with version 16 or 19, valid costs, a salt and an
/// output of 10 to 64 bytes.
bool verify(std::string_view password, std::string_view stored);

/// Overwrites every byte `text` holds, up to its capacity (a text moved or
/// shortened inside its buffer leaves bytes past its size), and empties it.
void wipe(std::string& text) noexcept;

/// Wipes a password held in `text` when the scope ends.
class Wipe {
 public:
  explicit Wipe(std::string& text) : text_(text) {}
  Wipe(const Wipe&) = delete;
  Wipe& operator=(const Wipe&) = delete;
  ~Wipe();

 private:
  std::string& text_;
};

/// The work of verifying `password` against a hash made by hash(), with no
/// hash to match: what sign-in spends on a name it does not know, so that the
/// time of a refusal does not tell which names exist.
void verify_decoy(std::string_view password);

}  // namespace security
