// The offline permit: the central service signs, for one account on one
// device, the organisations and library rights it may use without network
// for up to 30 days. The workstation stores the signed wrapper as it came
// (the payload is never re-encoded) and checks it before each use:
//
//   const Permit permit = offline::verify(signed_permit, central_key);  // throws offline::Refusal
//   if (!permit.allows_session(session, now, observed)) ... refuse
//
// verify checks, in this order, the sizes, the payload's base64, the
// signature's base64, the strict Ed25519 signature over the decoded payload,
// the payload's schema and the policy; each refusal is one fixed English
// text. Nothing here reads the clock, the network or the keychain.
#pragma once

#include "identity_protocol/documentary_rights.hpp"

#include "common/record.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {
class VerifyingKey;
}

namespace identity_protocol {

/// The session a permit is compared with; the caller fills it from the
/// configuration, the vault and the principal.
struct PermitSession {
  std::string environment;                   // configured central service address
  std::string issuer;                        // configured issuer address
  std::string subject;                       // the vault's subject
  std::string account_id;                    // the principal's account, empty when unknown
  std::string device_id;                     // the vault's device
  std::string organization_id;               // the organisation in use
  std::int64_t authorization_revision = -1;  // the principal's revision, -1 when unknown
};

/// The payload: read only, never written by the workstation.
struct Permit {
  std::uint32_t schema_version = 0;
  std::string policy_id;
  std::string environment;
  std::string issuer;
  std::string subject;
  std::string account_id;
  std::string device_id;
  std::vector<std::string> organization_ids;
  std::int64_t authorization_revision = 0;
  std::int64_t issued_at = 0;   // Unix seconds, start of validity
  std::int64_t expires_at = 0;  // Unix seconds, end of validity (exclusive)
  bool library_read = false;
  std::optional<DocumentaryRights> library_rights;  // absent or null: none

  /// True when the permit names this session exactly (texts byte for byte),
  /// covers its organisation, the clock has not gone back more than 60 s
  /// below `observed`, `now` is at most 60 s before the issue and before the
  /// expiry.
  bool allows_session(const PermitSession& session, std::int64_t now, std::int64_t observed) const;

  static const common::Record<Permit>& record();
  friend bool operator==(const Permit& a, const Permit& b) { return common::record_equal(a, b); }
};

/// The signed wrapper, exactly {"payload", "signature"}, payload first.
struct SignedPermit {
  std::string payload;    // standard base64 of the payload's JSON bytes
  std::string signature;  // standard base64 of the 64-byte Ed25519 signature of those bytes

  static const common::Record<SignedPermit>& record();
  friend bool operator==(const SignedPermit& a, const SignedPermit& b) { return common::record_equal(a, b); }
};

namespace offline {

inline constexpr std::string_view size_refused = "Permit size refused";
inline constexpr std::string_view encoding_invalid = "Permit encoding invalid";
inline constexpr std::string_view signature_invalid = "Permit signature invalid";
inline constexpr std::string_view signature_refused = "Permit signature refused";
inline constexpr std::string_view schema_invalid = "Permit schema invalid";
inline constexpr std::string_view policy_refused = "Permit policy refused";

inline constexpr std::size_t max_payload_text = 22000;
inline constexpr std::size_t signature_text = 88;
inline constexpr std::int64_t max_window = 2592000;  // 30 days
inline constexpr std::size_t max_organizations = 100;

/// A refused permit: one of the six texts above.
class Refusal : public std::exception {
 public:
  explicit Refusal(std::string_view message) : message_(message) {}
  std::string_view message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.data(); }

 private:
  std::string_view message_;  // always one of the static texts
};

/// The whole check; answers the trusted payload or throws Refusal.
Permit verify(const SignedPermit& permit, const common::VerifyingKey& key);

/// The last two steps on decoded payload bytes: the schema ("Permit schema
/// invalid"), then the policy ("Permit policy refused").
Permit read_payload(std::string_view bytes);

}  // namespace offline
}  // namespace identity_protocol
