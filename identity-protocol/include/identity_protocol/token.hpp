// JSON Web Tokens of the identity provider: the compact form's header, the
// RS256 signature, the access token's and the ID token's claims, and the key
// set (JWKS) they are checked with. Pure functions over bytes: the caller
// (cloud::Oidc) fetches the key set and reads the clock.
//
//   auto header = token::read_header(text);             // none: not a token
//   auto keys = token::read_key_set(body);              // none: not a key set
//   auto key = token::decoding_key(keys->front());      // none: bad parameters
//   auto claims = token::validate_access(text, *key, issuer, audience, now);
//
// Every reader bounds its input first: a token of more than 16,384 bytes and
// a key set of more than 262,144 bytes or 32 keys are refused unread.
#pragma once

#include "common/record.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace identity_protocol::token {

inline constexpr std::size_t max_token = 16384;
inline constexpr std::size_t max_key_set = 262144;
inline constexpr std::size_t max_keys = 32;
inline constexpr std::int64_t leeway = 30;

/// The claims of an access token that the workstation uses.
struct Claims {
  std::string sub;
  std::string iss;
  std::uint64_t exp = 0;
  std::uint64_t iat = 0;
  std::string typ;
  std::string azp;
  std::string sid;
  std::optional<std::uint64_t> auth_time;
  std::optional<std::string> acr;
  std::vector<std::string> amr;
  bool email_verified = false;

  /// acr "2", an amr of webauthn, otp or hwk, and auth_time at most
  /// `max_age` seconds before `now` (and not after it); false for max_age 0.
  bool recent_mfa_within(std::uint64_t now, std::uint64_t max_age) const;
  bool recent_mfa(std::uint64_t now) const { return recent_mfa_within(now, 300); }

  static const common::Record<Claims>& record();
};

/// The claims of an ID token.
struct IdClaims {
  std::string sub;
  std::string nonce;
  std::uint64_t exp = 0;
  std::uint64_t iat = 0;
  std::string iss;

  static const common::Record<IdClaims>& record();
};

struct Header {
  std::string alg;
  std::optional<std::string> kid;
};

/// One key of a key set, its members as texts (absent members empty).
struct Jwk {
  std::optional<std::string> kid;
  std::string kty;
  std::string n, e;          // RSA
  std::string crv, x, y, k;  // EC, OKP, oct
};

/// A key ready to verify with: an RSA public key, or a key of another
/// family that verifies nothing.
class DecodingKey {
 public:
  DecodingKey();
  ~DecodingKey();
  DecodingKey(const DecodingKey&);
  DecodingKey& operator=(const DecodingKey&);

  bool is_rsa() const noexcept { return static_cast<bool>(rsa_); }

  struct Rsa;
  std::shared_ptr<const Rsa> rsa_;
};

/// Unpadded URL-safe base64 (RFC 4648 §5): strict, no "=", no other letter.
std::optional<std::string> base64url_decode(std::string_view text);
std::string base64url_encode(std::string_view bytes);

/// The header of a compact token: the text before its second-last dot,
/// base64url JSON object naming a known algorithm (HS, ES256/384, RS, PS,
/// EdDSA). None otherwise, and for an unsecured token.
std::optional<Header> read_header(std::string_view token);

/// The key set: a JSON object whose "keys" array holds key objects. None when
/// the body is over max_key_set bytes or not a key set. The count bound is
/// the caller's (its refusal has a text of its own).
std::optional<std::vector<Jwk>> read_key_set(std::string_view body);

/// The key of its family; none when its parameters do not decode.
std::optional<DecodingKey> decoding_key(const Jwk& jwk);

/// The RS256 signature of the token's signing input under `key`.
bool verify_rs256(std::string_view token, const DecodingKey& key);

/// Signature, iss, aud containing `audience`, exp, iat, iss, sub and aud
/// present, exp at most 30 s past; then the payload as Claims. None on any failure.
std::optional<Claims> validate_access(std::string_view token, const DecodingKey& key, std::string_view issuer,
                                      std::string_view audience, std::int64_t now);

/// The same for an ID token, aud containing `client_id`; exp required.
std::optional<IdClaims> validate_identity(std::string_view token, const DecodingKey& key, std::string_view issuer,
                                          std::string_view client_id, std::int64_t now);

/// The payload of `token` without any check, as JSON text; none without two dots.
std::optional<std::string> unverified_payload(std::string_view token);

}  // namespace identity_protocol::token
