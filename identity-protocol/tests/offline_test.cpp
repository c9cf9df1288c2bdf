// The offline permit: the order of verify's refusals, the payload's schema
// and policy bounds, the session test's edges, and the development key.
#include "identity_protocol/development_key.hpp"
#include "identity_protocol/offline.hpp"

#include "common/verifying_key.hpp"

#include "common/base64.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <array>
#include <limits>
#include <memory>

namespace offline_test {

using identity_protocol::Permit;
using identity_protocol::PermitSession;
using identity_protocol::SignedPermit;
namespace offline = identity_protocol::offline;
using nlohmann::ordered_json;

// A signer of its own, made from a fixed seed.
class Signer {
 public:
  // All 32 secret bytes equal the seed, and Ed25519 takes any 32 bytes as a private key. Equal
  // seeds therefore give equal key pairs and, as Ed25519 signing is deterministic, equal
  // signatures on each run.
  explicit Signer(std::uint8_t seed) {
    std::array<std::uint8_t, 32> secret;
    secret.fill(seed);
    key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.data(), secret.size()));
  }
  // Returns the raw 64-byte signature. Ed25519 hashes internally, so the digest argument stays
  // null and the whole message must go through the one-shot EVP_DigestSign, not through update
  // calls. `length` enters as the buffer's capacity, which OpenSSL checks before writing.
  std::string sign(std::string_view message) const {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return signature;
  }
  common::VerifyingKey public_key() const {
    std::array<std::uint8_t, 32> encoding{};
    std::size_t length = encoding.size();
    EVP_PKEY_get_raw_public_key(key_.get(), encoding.data(), &length);
    return *common::VerifyingKey::from_bytes(encoding);
  }
  // The signature covers the payload's raw bytes, and base64 is applied to both parts afterwards.
  // A 64-byte signature becomes 88 characters, two of them padding, which is the length the size
  // cases below shorten and lengthen by one.
  SignedPermit wrap(std::string_view payload) const {
    return {common::base64_encode(payload), common::base64_encode(sign(payload))};
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

// The baseline that verify accepts: a window of 86400 seconds, one day, starting at 1000000. Tests
// change one member of a fresh copy, so a refusal can be put down to that member. ordered_json
// keeps the members in the order written here.
ordered_json payload() {
  // nlohmann makes an object of a brace list only if every element is a two-element list starting
  // with a text. libraryRights thus becomes an object, while the two plain texts of
  // organizationIds become an array.
  return {{"schemaVersion", 1},
          {"policyId", "terrain-v1"},
          {"environment", "https://api.example.test"},
          {"issuer", "https://id.example.test/realms/corvantile"},
          {"subject", "sub-1"},
          {"accountId", "acc-1"},
          {"deviceId", "dev-1"},
          {"organizationIds", {"org-1", "org-2"}},
          {"authorizationRevision", 7},
          {"issuedAt", 1000000},
          {"expiresAt", 1000000 + 86400},
          {"libraryRead", true},
          {"libraryRights", {{"procedures", true}, {"ns1", false}, {"references", true}, {"knowledge", false}}}};
}

// Agrees with payload() in every field, so a test that alters one field isolates that check. The
// organisation is the second of the permit's two, which a check of the first entry alone would
// miss.
PermitSession session() {
  return {"https://api.example.test", "https://id.example.test/realms/corvantile", "sub-1", "acc-1", "dev-1",
          "org-2", 7};
}

const Signer signer(0x42);

// Gives "accepted" or the refusal's message. Only offline::Refusal is caught, so a JSON or base64
// error that verify let through in its own type would fail the test instead of passing as a
// refusal.
std::string outcome(const SignedPermit& permit) {
  try {
    offline::verify(permit, signer.public_key());
    return "accepted";
  } catch (const offline::Refusal& refusal) {
    return std::string(refusal.message());
  }
}

// Signs the changed body afresh, so the signature holds and the answer depends on the body's
// content.
std::string signed_outcome(const ordered_json& body) { return outcome(signer.wrap(body.dump())); }

TEST(OfflinePermit, VerifyRefusesInItsOrder) {
  const std::string text = payload().dump();
  const SignedPermit good = signer.wrap(text);
  // 16,500 bytes of JSON (the value and trailing spaces) are 22,000 base64 characters.
  const std::string full = text + std::string(16500 - text.size(), ' ');
  const SignedPermit longest = signer.wrap(full);
  ASSERT_EQ(longest.payload.size(), 22000u);
  // 16,502 bytes encode to 22,004 characters, and the resize cuts them to 22,001, one past the
  // limit. That length is no longer whole base64 either, but the size refusal has to come first.
  SignedPermit too_long = signer.wrap(full + "  ");
  too_long.payload.resize(22001, 'A');

  // 64, 65 and 66 bytes all encode to 88 characters, differing only in padding. These two
  // signatures therefore pass the size and encoding checks and can be caught only by counting the
  // decoded bytes.
  const std::string sixty_six(66, '\x01');
  const std::string sixty_five(65, '\x01');
  struct Case {
    const char* what;
    SignedPermit permit;
    std::string_view expected;
  };
  // The rows follow verify's order: size, encoding, decoded signature length, signature match,
  // schema. In "YWJ=" the J stands for 9, binary 001001, whose last two bits belong to no byte and
  // must be zero. The altered payload gains only a trailing space, which JSON ignores, so the
  // signature must be tested over the exact bytes. The row that is signed but not JSON reaches the
  // schema refusal because its signature holds.
  const Case cases[] = {
      {"a good permit", good, "accepted"},
      {"22,000 characters of payload", longest, "accepted"},
      {"22,001 characters of payload", too_long, offline::size_refused},
      {"a signature of 87 characters", {good.payload, good.signature.substr(1)}, offline::size_refused},
      {"a signature of 89 characters", {good.payload, good.signature + "="}, offline::size_refused},
      {"oversize and badly encoded: size first", {std::string(22004, '!'), "x"}, offline::size_refused},
      {"payload with bits after its last byte", {"YWJ=", good.signature}, offline::encoding_invalid},
      {"payload without its padding", {"YWI", good.signature}, offline::encoding_invalid},
      {"payload with extra padding", {"YWI==", good.signature}, offline::encoding_invalid},
      {"payload in the URL alphabet", {std::string(good.payload).replace(0, 1, "_"), good.signature},
       offline::encoding_invalid},
      {"a signature that decodes to 66 bytes", {good.payload, common::base64_encode(sixty_six)},
       offline::signature_invalid},
      {"a signature that decodes to 65 bytes", {good.payload, common::base64_encode(sixty_five)},
       offline::signature_invalid},
      {"a signature over the base64 text", {good.payload, common::base64_encode(signer.sign(good.payload))},
       offline::signature_refused},
      {"an altered payload", {common::base64_encode(payload().dump() + " "), good.signature},
       offline::signature_refused},
      {"another signer", Signer(0x43).wrap(text), offline::signature_refused},
      {"signed, but not JSON", signer.wrap("{\"schemaVersion\":1"), offline::schema_invalid},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.permit), c.expected) << c.what;
}

TEST(OfflinePermit, ThePayloadsSchemaAndPolicy) {
  struct Case {
    const char* what;
    std::function<void(ordered_json&)> change;
    std::string_view expected;
  };
  const auto organizations = [](int count) {
    // Starts as an explicit array because a default ordered_json is null: with a count of 0 the
    // member would otherwise be null instead of an empty list.
    ordered_json list = ordered_json::array();
    for (int i = 0; i < count; ++i) list.push_back("org-" + std::to_string(i));
    return list;
  };
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // A schema refusal means that the payload cannot be read into its types; a policy refusal means
  // that it was read but holds a value outside the bounds. So schema version -1 or 4294967296,
  // which is 2^32, fails the schema, while 2 is a readable number and fails the policy. The window
  // must be longer than zero and at most 2592000 seconds, 30 days, with that limit included.
  const Case cases[] = {
      {"libraryRights left out", [](ordered_json& p) { p.erase("libraryRights"); }, "accepted"},
      {"libraryRights null", [](ordered_json& p) { p["libraryRights"] = nullptr; }, "accepted"},
      {"libraryRead left out", [](ordered_json& p) { p.erase("libraryRead"); }, offline::schema_invalid},
      {"an unknown member", [](ordered_json& p) { p["extra"] = 1; }, offline::schema_invalid},
      {"libraryRights with a fifth area", [](ordered_json& p) { p["libraryRights"]["zorvin"] = true; },
       offline::schema_invalid},
      {"libraryRights as its four booleans in a list",
       [](ordered_json& p) { p["libraryRights"] = ordered_json::array({true, false, true, false}); },
       offline::schema_invalid},
      {"libraryRights as a number", [](ordered_json& p) { p["libraryRights"] = 15; }, offline::schema_invalid},
      {"libraryRights as a text", [](ordered_json& p) { p["libraryRights"] = "references"; }, offline::schema_invalid},
      {"a text revision", [](ordered_json& p) { p["authorizationRevision"] = "7"; }, offline::schema_invalid},
      {"a negative schema version", [](ordered_json& p) { p["schemaVersion"] = -1; }, offline::schema_invalid},
      {"a schema version past 32 bits", [](ordered_json& p) { p["schemaVersion"] = 4294967296LL; },
       offline::schema_invalid},
      {"schema version 2", [](ordered_json& p) { p["schemaVersion"] = 2; }, offline::policy_refused},
      {"another policy", [](ordered_json& p) { p["policyId"] = "terrain-v2"; }, offline::policy_refused},
      {"the policy in other letters", [](ordered_json& p) { p["policyId"] = "Terrain-v1"; }, offline::policy_refused},
      {"30 days exactly", [](ordered_json& p) { p["expiresAt"] = 1000000 + 2592000; }, "accepted"},
      {"30 days and a second", [](ordered_json& p) { p["expiresAt"] = 1000000 + 2592001; }, offline::policy_refused},
      {"issued when it expires", [](ordered_json& p) { p["expiresAt"] = 1000000; }, offline::policy_refused},
      {"expiring before its issue", [](ordered_json& p) { p["expiresAt"] = 999999; }, offline::policy_refused},
      {"a window past 64 bits",
       [&](ordered_json& p) {
         // The span from min to max is 2^64 - 1, which no signed 64-bit number holds. A plain
         // subtraction would overflow, so the bound has to be tested in a way that still refuses
         // this window.
         p["issuedAt"] = min;
         p["expiresAt"] = max;
       },
       offline::policy_refused},
      {"100 organisations", [&](ordered_json& p) { p["organizationIds"] = organizations(100); }, "accepted"},
      {"101 organisations", [&](ordered_json& p) { p["organizationIds"] = organizations(101); },
       offline::policy_refused},
      {"no organisation", [&](ordered_json& p) { p["organizationIds"] = organizations(0); }, "accepted"},
  };
  for (const Case& c : cases) {
    ordered_json body = payload();
    c.change(body);
    EXPECT_EQ(signed_outcome(body), c.expected) << c.what;
  }
  // A repeated member, which a JSON object cannot hold.
  std::string repeated = payload().dump();
  // Position 1 lies just after the opening brace, so the text names subject twice, "sub-0" and
  // later "sub-1". The signature covers both, and the reader must refuse instead of picking one.
  repeated.insert(1, R"("subject":"sub-0",)");
  EXPECT_EQ(outcome(signer.wrap(repeated)), offline::schema_invalid);
}

TEST(OfflinePermit, TheTrustedPayloadIsReadWhole) {
  const Permit permit = offline::verify(signer.wrap(payload().dump()), signer.public_key());
  EXPECT_EQ(permit.organization_ids, (std::vector<std::string>{"org-1", "org-2"}));
  EXPECT_EQ(permit.expires_at, 1086400);
  // ASSERT stops the test here if the rights are absent, since the next line dereferences the
  // optional.
  ASSERT_TRUE(permit.library_rights);
  EXPECT_EQ(*permit.library_rights, (identity_protocol::DocumentaryRights{true, false, true, false}));
}

TEST(OfflinePermit, TheWrapperIsExactlyTwoTexts) {
  const SignedPermit wrapper{"cGF5bG9hZA==", "c2ln"};
  EXPECT_EQ(common::to_text(wrapper), R"({"payload":"cGF5bG9hZA==","signature":"c2ln"})");
  EXPECT_EQ(common::from_text<SignedPermit>(R"({"signature":"c2ln","payload":"cGF5bG9hZA=="})"), wrapper);
  // In turn: a member missing, one too many, one repeated, and one that is not a text. The
  // wrapper's reader deals with shape alone; size and base64 are left to verify.
  for (const char* refused : {R"({"payload":"a"})", R"({"payload":"a","signature":"b","x":1})",
                              R"({"payload":"a","signature":"b","signature":"b"})", R"({"payload":1,"signature":"b"})"})
    EXPECT_THROW(common::from_text<SignedPermit>(refused), common::ReadError) << refused;
}

TEST(OfflinePermit, AllowsSessionAtItsEdges) {
  const Permit permit = offline::verify(signer.wrap(payload().dump()), signer.public_key());
  const std::int64_t issued = 1000000;
  const std::int64_t expires = issued + 86400;
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* what;
    std::function<void(PermitSession&)> change;
    std::int64_t now;
    std::int64_t observed;
    bool allowed;
  };
  const auto same = [](PermitSession&) {};
  // The permit covers times from 60 seconds before its issue up to, but not including, its expiry.
  // The observed time may lead now by at most 60 seconds: with now at issued + 10, issued + 70
  // passes and issued + 71 does not. The smallest observed time must pass too, though now minus it
  // would overflow. Identity texts are compared exactly, so a trailing slash or a capital letter
  // is enough to refuse.
  const Case cases[] = {
      {"within its window", same, issued + 10, issued, true},
      {"at its expiry", same, expires, issued, false},
      {"a second before its expiry", same, expires - 1, issued, true},
      {"60 s before its issue", same, issued - 60, 0, true},
      {"61 s before its issue", same, issued - 61, 0, false},
      {"observed 60 s ahead", same, issued + 10, issued + 70, true},
      {"observed 61 s ahead", same, issued + 10, issued + 71, false},
      {"observed at the smallest time", same, issued, min, true},
      {"the environment with a trailing slash", [](PermitSession& s) { s.environment += "/"; }, issued, 0, false},
      {"the issuer in capitals", [](PermitSession& s) { s.issuer = "HTTPS://id.example.test/realms/corvantile"; },
       issued, 0, false},
      {"another subject", [](PermitSession& s) { s.subject = "sub-2"; }, issued, 0, false},
      {"an unknown account", [](PermitSession& s) { s.account_id.clear(); }, issued, 0, false},
      {"an unknown principal revision", [](PermitSession& s) { s.authorization_revision = -1; }, issued, 0, false},
      {"another device", [](PermitSession& s) { s.device_id = "dev-2"; }, issued, 0, false},
      {"an organisation it does not cover", [](PermitSession& s) { s.organization_id = "org-3"; }, issued, 0,
       false},
  };
  for (const Case& c : cases) {
    PermitSession s = session();
    c.change(s);
    EXPECT_EQ(permit.allows_session(s, c.now, c.observed), c.allowed) << c.what;
  }

  // The table showed a session at -1 refused by a permit at 7. With -1 on both sides the revisions
  // are equal, and the session is allowed.
  ordered_json unknown = payload();
  unknown["authorizationRevision"] = -1;
  const Permit of_unknown = offline::verify(signer.wrap(unknown.dump()), signer.public_key());
  PermitSession s = session();
  s.authorization_revision = -1;
  EXPECT_TRUE(of_unknown.allows_session(s, issued, 0)) << "-1 matches only -1";

  // An empty organisation list passes verify, yet it covers no organisation; it does not mean all
  // of them. The session is otherwise the matching one.
  ordered_json empty = payload();
  empty["organizationIds"] = ordered_json::array();
  EXPECT_FALSE(offline::verify(signer.wrap(empty.dump()), signer.public_key()).allows_session(session(), issued, 0));
}

TEST(OfflinePermit, TheDevelopmentKeyIsTheSeedsKeyPair) {
  const Signer development(0x07);
  const std::string text = payload().dump();
  // The signer derives its key from 32 bytes of 0x07 through OpenSSL, and development_public_key
  // must arrive at the same key. The next line, with 0x08, shows that the result depends on the
  // seed.
  EXPECT_EQ(offline::development_public_key(0x07), development.public_key());
  EXPECT_NE(offline::development_public_key(0x08), development.public_key());
  // The permit is well formed and rightly signed, but by the development key, so another public
  // key must refuse it.
  EXPECT_THROW(offline::verify(development.wrap(text), signer.public_key()), offline::Refusal);
}

}  // namespace offline_test
