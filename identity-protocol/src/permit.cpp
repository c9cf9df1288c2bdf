// The permit's records, its schema and policy steps, and the session test.
// The signature steps live in offline_verify.cpp, the only file here that
// needs common's strict Ed25519.
#include "identity_protocol/offline.hpp"

#include <algorithm>
#include <limits>

namespace identity_protocol {
namespace {

// The decoded payload of a 22,000-character base64 text.
constexpr std::uint64_t max_payload_bytes = 16500;

std::int64_t minus_60(std::int64_t value) {
  return value < std::numeric_limits<std::int64_t>::min() + 60 ? std::numeric_limits<std::int64_t>::min()
                                                                : value - 60;
}

}  // namespace

const common::Record<Permit>& Permit::record() {
  static const common::Record<Permit> record{"Permit", {
      common::required("schemaVersion", &Permit::schema_version),
      common::required("policyId", &Permit::policy_id),
      common::required("environment", &Permit::environment),
      common::required("issuer", &Permit::issuer),
      common::required("subject", &Permit::subject),
      common::required("accountId", &Permit::account_id),
      common::required("deviceId", &Permit::device_id),
      common::required("organizationIds", &Permit::organization_ids),
      common::required("authorizationRevision", &Permit::authorization_revision),
      common::required("issuedAt", &Permit::issued_at),
      common::required("expiresAt", &Permit::expires_at),
      common::required("libraryRead", &Permit::library_read),
      common::optional("libraryRights", &Permit::library_rights),
  }};
  return record;
}

const common::Record<SignedPermit>& SignedPermit::record() {
  static const common::Record<SignedPermit> record{"SignedPermit", {
      common::required("payload", &SignedPermit::payload),
      common::required("signature", &SignedPermit::signature),
  }};
  return record;
}

bool Permit::allows_session(const PermitSession& session, std::int64_t now, std::int64_t observed) const {
  if (environment != session.environment || issuer != session.issuer || subject != session.subject) return false;
  if (account_id != session.account_id || authorization_revision != session.authorization_revision) return false;
  if (device_id != session.device_id) return false;
  if (std::find(organization_ids.begin(), organization_ids.end(), session.organization_id) == organization_ids.end())
    return false;
  if (now < minus_60(observed)) return false;   // the clock went back
  if (now < minus_60(issued_at)) return false;  // not valid yet
  return now < expires_at;
}

namespace offline {

Permit read_payload(std::string_view bytes) {
  Permit permit;
  try {
    permit = common::decode_strict<Permit>(bytes, max_payload_bytes);
  } catch (const common::StrictJsonError&) {
    throw Refusal(schema_invalid);
  } catch (const common::ReadError&) {
    throw Refusal(schema_invalid);
  }
  // issuedAt < expiresAt, so the difference is positive; it overflows only
  // when it exceeds the 64-bit range, which is "too long" as well.
  const bool window_ok = permit.issued_at < permit.expires_at &&
                         !(permit.issued_at < 0 && permit.expires_at > std::numeric_limits<std::int64_t>::max() +
                                                                           permit.issued_at) &&
                         permit.expires_at - permit.issued_at <= max_window;
  if (permit.schema_version != 1 || permit.policy_id != "terrain-v1" || !window_ok ||
      permit.organization_ids.size() > max_organizations)
    throw Refusal(policy_refused);
  return permit;
}

}  // namespace offline
}  // namespace identity_protocol
