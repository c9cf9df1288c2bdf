// The OpenID Connect client against the identity provider double: tokens
// minted by python3 (cryptography) checked by verify and verify_identity,
// the key set's bounds and its 60-second cache, and the issuer rules of
// with_client.
#include "cloud/cloud.hpp"
#include "account/guard_state.hpp"
#include "cloud/oidc.hpp"
#include "domain/app_error.hpp"

#include "testing/central_doubles.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <ctime>

namespace oidc_test {

using nlohmann::json;

// Both the key under which the double records key set requests and the path of the rules that
// replace its answer, so the counts and the canned answers concern the same endpoint.
const std::string certs_path = "/realms/corvantile/protocol/openid-connect/certs";

// Seconds of the fake monotonic clock, shared by the whole suite and never set back. A test that
// needs the key cache to age adds to it; the others find it standing still, so their cache does
// not go stale however slowly they run.
std::atomic<std::int64_t> monotonic_seconds{1000};
std::chrono::steady_clock::time_point fake_monotonic() {
  return std::chrono::steady_clock::time_point(std::chrono::seconds(monotonic_seconds.load()));
}

// Fixture around one identity provider double. The access-token helpers build a header and claims
// that are accepted as they stand, so a test changes one thing and reads the refusal through
// verdict.
class OidcClient : public ::testing::Test {
 protected:
  // The double is started once and serves every test of the suite, which is why the constructor
  // has to clear what the previous test left in it.
  static void SetUpTestSuite() { doubles_ = new doubles::CentralDoubles(); }
  static void TearDownTestSuite() {
    delete doubles_;
    doubles_ = nullptr;
  }
  // Tests compare absolute request counts, such as exactly 1 fetch, so each must begin with a
  // cleared double. Only the second clock is replaced: the times inside tokens still come from the
  // real std::time.
  OidcClient() {
    doubles_->control({{"op", "clear"}});
    account::testing::set_clocks(nullptr, &fake_monotonic);
  }
  // Puts both clocks back, so that tests outside this fixture in the same process do not run on
  // the frozen one.
  ~OidcClient() override { account::testing::set_clocks(nullptr, nullptr); }

  // Each call builds a client whose key cache is empty, so its first verify that gets as far as
  // needing a key has to fetch the set.
  static cloud::Oidc client() {
    return cloud::Oidc::with_client(doubles_->issuer(), "corvantile-api", {"corvantile-desktop"}, false,
                                    net::HttpClient::Limits{.authority = doubles_->authority()});
  }
  static std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }
  // The default argument is evaluated at every call. A test whose rows are offsets from one
  // instant passes its own t instead, so that claims and offsets agree to the second.
  static json claims(std::int64_t t = now()) {
    return {{"iss", doubles_->issuer()}, {"sub", "sub-1"},     {"aud", json::array({"corvantile-api"})},
            {"exp", t + 300},            {"iat", t},           {"typ", "Bearer"},
            {"azp", "corvantile-desktop"}, {"sid", "session-1"}};
  }
  static json header() { return {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "k1"}}; }
  // The refusal text of verify, or "" when it accepts.
  static std::string verdict(cloud::Oidc& oidc, const std::string& token) {
    try {
      oidc.verify(token);
      return "";
    } catch (const cloud::OidcRefusal& refusal) {
      return std::string(refusal.message());
    }
  }
  // Counts failed fetches too, since it looks at what reached the double and not at what the
  // client made of the answer.
  static std::size_t key_fetches() { return doubles_->requests(certs_path).size(); }

  static doubles::CentralDoubles* doubles_;
};

doubles::CentralDoubles* OidcClient::doubles_ = nullptr;

TEST_F(OidcClient, AccessTokensAreCheckedClaimByClaim) {
  struct Row {
    const char* what;
    // A null member removes here as well: the row "no key id" drops kid this way.
    json header_change;
    json claims_change;  // null members are removed
    // Chosen apart from the header's alg, so a row can announce one algorithm and be signed with
    // another, as the ES512 row does with "es256".
    const char* sign;
    const char* refusal;
  };
  // The boundary rows are one second apart, and the verifier reads the clock
  // itself: a pass that crossed a second is judged on a fresh table.
  const auto table = [](std::int64_t t) -> std::vector<Row> {
    // Both time checks allow 30 seconds: exp at t - 30 and iat at t + 30 pass, one second further
    // is refused. The rows with a past exp also move iat back to t - 400; with the default iat of
    // t, exp would lie before iat and the row would no longer test expiry alone.
    return {
      {"a good token", json::object(), json::object(), "rs256", ""},
      {"aud as a list among others", json::object(), {{"aud", {"account", "corvantile-api"}}}, "rs256", ""},
      {"aud as a text", json::object(), {{"aud", "corvantile-api"}}, "rs256", ""},
      {"exp 30 s past", json::object(), {{"exp", t - 30}, {"iat", t - 400}}, "rs256", ""},
      {"nbf in the future is not examined", json::object(), {{"nbf", t + 3600}}, "rs256", ""},
      {"expired: exp 31 s past", json::object(), {{"exp", t - 31}, {"iat", t - 400}}, "rs256",
       "Access token refused"},
      {"not yet valid: iat 31 s ahead", json::object(), {{"iat", t + 31}, {"exp", t + 600}}, "rs256",
       "Access token context refused"},
      {"iat 30 s ahead", json::object(), {{"iat", t + 30}, {"exp", t + 600}}, "rs256", ""},
      {"exp not after iat", json::object(), {{"iat", t}, {"exp", t}}, "rs256", "Access token context refused"},
      {"wrong issuer", json::object(), {{"iss", "https://127.0.0.1:1/realms/other"}}, "rs256",
       "Access token refused"},
      {"wrong audience", json::object(), {{"aud", "account"}}, "rs256", "Access token refused"},
      {"no audience", json::object(), {{"aud", nullptr}}, "rs256", "Access token refused"},
      {"another client", json::object(), {{"azp", "other-client"}}, "rs256", "Access token context refused"},
      {"typ in lower case", json::object(), {{"typ", "bearer"}}, "rs256", "Access token context refused"},
      {"no sid", json::object(), {{"sid", nullptr}}, "rs256", "Access token refused"},
      {"empty sid", json::object(), {{"sid", ""}}, "rs256", "Access token context refused"},
      {"empty sub", json::object(), {{"sub", ""}}, "rs256", "Access token context refused"},
      {"fractional exp", json::object(), {{"exp", 1.5e10}}, "rs256", "Access token refused"},
      {"negative iat", json::object(), {{"iat", -5}}, "rs256", "Access token refused"},
      {"amr not a list", json::object(), {{"amr", "otp"}}, "rs256", "Access token refused"},
      {"signed by another key", json::object(), json::object(), "foreign", "Access token refused"},
      {"algorithm none", {{"alg", "none"}}, json::object(), "none", "Invalid access token"},
      {"algorithm ES512 is unknown", {{"alg", "ES512"}}, json::object(), "es256", "Invalid access token"},
      {"algorithm HS256", {{"alg", "HS256"}}, json::object(), "hs256", "Algorithm refused"},
      {"algorithm ES256", {{"alg", "ES256"}}, json::object(), "es256", "Algorithm refused"},
      {"no key id", {{"kid", nullptr}}, json::object(), "rs256", "Missing key id"},
      {"unknown key id", {{"kid", "k9"}}, json::object(), "rs256", "Unknown signing key"},
    };
  };
  // One client serves all rows. With the monotonic clock standing still, the keys fetched for the
  // first row stay fresh for the rest.
  cloud::Oidc oidc = client();
  std::vector<Row> rows;
  std::vector<std::string> verdicts;
  // If a pass starts at second 100 and ends at 101, the row with exp at t - 30 may have been
  // judged 31 seconds past and refused. The whole pass is then thrown away and repeated.
  do {
    const std::int64_t t = now();
    rows = table(t);
    verdicts.clear();
    for (const Row& row : rows) {
      json h = header();
      // Null erases the member, anything else replaces or adds it, so a row cannot send a JSON
      // null itself. The casts to void give both branches of the conditional one type, since erase
      // returns a count and the assignment a reference.
      for (const auto& [k, v] : row.header_change.items()) v.is_null() ? (void)h.erase(k) : (void)(h[k] = v);
      json c = claims(t);
      for (const auto& [k, v] : row.claims_change.items()) v.is_null() ? (void)c.erase(k) : (void)(c[k] = v);
      verdicts.push_back(verdict(oidc, doubles_->mint(h, c, row.sign)));
    }
    if (now() == t) break;
  } while (true);
  // Compared only after the loop, so a discarded pass reports no failures.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(verdicts[i], rows[i].refusal) << rows[i].what;
  EXPECT_EQ(verdict(oidc, "no-dots-at-all"), "Invalid access token");
  EXPECT_EQ(verdict(oidc, "one.dot"), "Invalid access token");
}

TEST_F(OidcClient, TheTokenSizeIsBoundedBeforeAnyRequest) {
  cloud::Oidc oidc = client();
  EXPECT_EQ(verdict(oidc, std::string(16385, 'a')), "Access token too large");
  // The length is judged first: an oversized token costs no key fetch.
  EXPECT_EQ(key_fetches(), 0u);
  // A real token of exactly 16,384 bytes is examined and accepted.
  std::string exact;
  // Unpadded base64url text never has a length of 1 modulo 4, so with a given header some total
  // sizes cannot be reached by padding the claims alone. Lengthening the header by a byte at a
  // time shifts the remainder until 16,384 can be hit.
  for (int pad = 0; pad < 8 && exact.empty(); ++pad) {
    json h = header();
    h["x"] = std::string(static_cast<std::size_t>(pad), 'h');
    json c = claims();
    c["pad"] = "";
    const std::size_t base = doubles_->mint(h, c).size();
    // Four characters carry three bytes, so the missing characters times 3/4 estimate the padding,
    // and the few bytes on either side absorb the rounding. With a base of 784, 15,600 characters
    // are missing and n runs from 11,696 to 11,703.
    for (std::size_t n = (16384 - base) * 3 / 4 - 4; n < (16384 - base) * 3 / 4 + 4; ++n) {
      c["pad"] = std::string(n, 'p');
      const std::string token = doubles_->mint(h, c);
      if (token.size() == 16384) exact = token;
    }
  }
  // Stops here if no combination fitted; the check below would otherwise judge an empty token.
  ASSERT_EQ(exact.size(), 16384u);
  EXPECT_EQ(verdict(oidc, exact), "");
}

TEST_F(OidcClient, TheKeySetIsFetchedOnceAMinuteAndOnlyWhenStale) {
  cloud::Oidc oidc = client();
  const std::string token = doubles_->mint(header(), claims());
  // Names a key the set does not hold, to show that an unknown key id does not force a fetch while
  // the cache is fresh.
  const std::string other_kid = doubles_->mint({{"alg", "RS256"}, {"kid", "k2"}}, claims());
  EXPECT_EQ(verdict(oidc, token), "");
  // Ages count from the first fetch: this step makes the cache 59 seconds old, and the next two
  // make it 60 and 61.
  monotonic_seconds += 59;
  EXPECT_EQ(verdict(oidc, token), "");
  EXPECT_EQ(key_fetches(), 1u) << "59 s later the cache is fresh";
  monotonic_seconds += 1;
  EXPECT_EQ(verdict(oidc, other_kid), "Unknown signing key") << "exactly 60 s old is fresh: no extra fetch";
  EXPECT_EQ(key_fetches(), 1u);
  monotonic_seconds += 1;
  EXPECT_EQ(verdict(oidc, token), "");
  EXPECT_EQ(key_fetches(), 2u) << "61 s: fetched again";
  // A failed fetch leaves the stale cache, and the next verification fetches again.
  monotonic_seconds += 61;
  doubles_->answer(certs_path, 500, "{}");
  EXPECT_EQ(verdict(oidc, token), "JWKS refused");
  EXPECT_EQ(verdict(oidc, token), "");
  // The first fetch, the one at 61 seconds, the one answered 500 and the one after it.
  EXPECT_EQ(key_fetches(), 4u);
}

TEST_F(OidcClient, KeySetAnswersAreBoundedAndChecked) {
  const json jwk = doubles_->control({{"op", "jwk"}})["jwk"];
  // Builds a set of count keys with the real one last, so the 32-key row passes only if the last
  // key is usable too.
  const auto keys_of = [&](std::size_t count) {
    json keys = json::array();
    // Written as i + 1 < count because count is unsigned: count - 1 would wrap around for an empty
    // set.
    for (std::size_t i = 0; i + 1 < count; ++i) {
      json other = jwk;
      other["kid"] = "other-" + std::to_string(i);
      keys.push_back(other);
    }
    if (count > 0) keys.push_back(jwk);
    return json{{"keys", keys}}.dump();
  };
  json bad_modulus = jwk;
  bad_modulus["n"] = "not base64url!";
  struct Row {
    const char* what;
    json rule;
    const char* refusal;
  };
  // The size limit is 262,144 bytes. A body of that size passes it and fails only as JSON; one
  // byte more is refused with a different text depending on whether the length was declared. An
  // empty key list is a valid set, so its refusal comes from the key lookup.
  const std::vector<Row> rows{
      {"32 keys", {{"status", 200}, {"body", keys_of(32)}}, ""},
      {"33 keys", {{"status", 200}, {"body", keys_of(33)}}, "Too many keys"},
      {"no keys", {{"status", 200}, {"body", keys_of(0)}}, "Unknown signing key"},
      {"status 404", {{"status", 404}, {"body", keys_of(1)}}, "JWKS refused"},
      {"declared 262,145 bytes", {{"status", 200}, {"body", std::string(262145, ' ')}}, "JWKS refused"},
      {"262,145 bytes without a length", {{"stream", 262145}}, "JWKS too large"},
      {"262,144 bytes without a length", {{"stream", 262144}}, "Invalid JWKS"},
      {"not a key set", {{"status", 200}, {"body", R"({"keys": {}})"}}, "Invalid JWKS"},
      {"duplicate members", {{"status", 200}, {"body", R"({"keys": [], "keys": []})"}}, "Invalid JWKS"},
      {"malformed JSON", {{"status", 200}, {"body", "{\"keys\": ["}}, "Invalid JWKS"},
      {"a bad modulus", {{"status", 200}, {"body", json{{"keys", {bad_modulus}}}.dump()}}, "Invalid signing key"},
      {"the connection cut", {{"cut", true}}, "Identity provider unavailable"},
  };
  const std::string token = doubles_->mint(header(), claims());
  for (const Row& row : rows) {
    json rule = row.rule;
    rule["op"] = "rule";
    rule["path"] = certs_path;
    rule["times"] = 1;
    doubles_->control(rule);
    // A new client per row, since keys cached from an accepted row would spare the fetch that the
    // next row's rule is meant to answer.
    cloud::Oidc oidc = client();
    EXPECT_EQ(verdict(oidc, token), row.refusal) << row.what;
    doubles_->control({{"op", "clear"}});
  }
  // Nobody listening: a transport failure.
  cloud::Oidc nowhere = cloud::Oidc::with_client("https://127.0.0.1:9/realms/corvantile", "corvantile-api",
                                                 {"corvantile-desktop"}, false, {});
  EXPECT_EQ(verdict(nowhere, token), "Identity provider unavailable");
}

TEST_F(OidcClient, IdentityTokensUseOnlyTheCachedKeysAndAreBoundToTheSignIn) {
  // The audience is the desktop client here, not the API as in access tokens, and the nonce ties
  // the token to one sign-in.
  const auto id_claims = [] {
    return json{{"iss", doubles_->issuer()}, {"sub", "sub-1"}, {"aud", "corvantile-desktop"},
                {"exp", now() + 300},        {"iat", now()},   {"nonce", "n-1"}};
  };
  // The defaults match id_claims, so each call below departs from an accepted one in just the
  // argument it names.
  const auto identity_verdict = [](cloud::Oidc& oidc, const std::string& token, const char* client = "corvantile-desktop",
                                   const char* nonce = "n-1", const char* subject = "sub-1") {
    try {
      oidc.verify_identity(token, client, nonce, subject);
      return std::string();
    } catch (const cloud::OidcRefusal& refusal) {
      return std::string(refusal.message());
    }
  };
  const std::string good = doubles_->mint(header(), id_claims());
  cloud::Oidc fresh = client();
  EXPECT_EQ(identity_verdict(fresh, good), "Identity key unavailable");
  EXPECT_EQ(key_fetches(), 0u) << "verify_identity never fetches";

  cloud::Oidc oidc = client();
  // Verifying an access token is what fills the key cache. Without it every lookup below would end
  // in "Identity key unavailable", hence the ASSERT.
  ASSERT_EQ(verdict(oidc, doubles_->mint(header(), claims())), "");
  json c = id_claims();
  EXPECT_EQ(identity_verdict(oidc, good), "");
  // The token is unchanged; the client passed in is not the one the verifier was built with.
  EXPECT_EQ(identity_verdict(oidc, good, "other-client"), "Identity context refused");
  EXPECT_EQ(identity_verdict(oidc, std::string(16385, 'a')), "Identity context refused");
  EXPECT_EQ(identity_verdict(oidc, good, "corvantile-desktop", "n-2"), "Identity binding refused");
  EXPECT_EQ(identity_verdict(oidc, good, "corvantile-desktop", "n-1", "sub-2"), "Identity binding refused");
  EXPECT_EQ(identity_verdict(oidc, "a.b"), "Invalid identity token");
  EXPECT_EQ(identity_verdict(oidc, doubles_->mint({{"alg", "HS256"}, {"kid", "k1"}}, c, "hs256")),
            "Identity algorithm refused");
  EXPECT_EQ(identity_verdict(oidc, doubles_->mint({{"alg", "RS256"}}, c)), "Identity key missing");
  // An unknown key id gives the same refusal as an empty cache, and does not lead to a fetch
  // either.
  EXPECT_EQ(identity_verdict(oidc, doubles_->mint({{"alg", "RS256"}, {"kid", "k7"}}, c)), "Identity key unavailable");
  EXPECT_EQ(identity_verdict(oidc, doubles_->mint(header(), c, "foreign")), "Identity token refused");
  c["aud"] = "corvantile-api";
  EXPECT_EQ(identity_verdict(oidc, doubles_->mint(header(), c)), "Identity token refused");
  c = id_claims();
  c.erase("nonce");
  // A missing nonce refuses the token itself, while a nonce that merely differs is a binding
  // refusal.
  EXPECT_EQ(identity_verdict(oidc, doubles_->mint(header(), c)), "Identity token refused");
  c = id_claims();
  // Past the 30 seconds allowed by more than the seconds a loaded machine
  // may take between this clock reading and the check.
  c["iat"] = now() + 40;
  EXPECT_EQ(identity_verdict(oidc, doubles_->mint(header(), c)), "Identity binding refused");
  // The one fetch belongs to the access token above; none of the identity checks added another.
  EXPECT_EQ(key_fetches(), 1u);
}

TEST(OidcIssuer, OnlyHttpsOrALoopbackIssuerInDevelopmentIsAccepted) {
  struct Row {
    const char* issuer;
    bool development;
    const char* refusal;
  };
  const std::vector<Row> rows{
      {"https://id.example.test/realms/corvantile", false, ""},
      {"http://localhost:8080/realms/corvantile", false, "OIDC configuration refused"},
      {"http://localhost:8080/realms/corvantile", true, ""},
      {"http://127.0.0.1/realms/corvantile", true, ""},
      {"http://[::1]:9/realms/corvantile", true, ""},
      {"http://192.168.1.10/realms/corvantile", true, "OIDC configuration refused"},
      {"http://192.168.1.10/realms/corvantile", false, "OIDC configuration refused"},
      {"https://id.example.test/realms/corvantile?x=1", false, "OIDC configuration refused"},
      {"https://id.example.test/realms/corvantile#top", false, "OIDC configuration refused"},
      {"https://user:pw@id.example.test/realms/corvantile", false, "OIDC configuration refused"},
      {"not a url", false, "OIDC issuer invalid"},
  };
  for (const Row& row : rows) {
    // Stays empty when with_client does not throw, which is how a row expects acceptance.
    std::string got;
    try {
      cloud::Oidc::with_client(row.issuer, "corvantile-api", {"corvantile-desktop"}, row.development, {});
    } catch (const cloud::OidcRefusal& refusal) {
      got = refusal.message();
    }
    EXPECT_EQ(got, row.refusal) << row.issuer << (row.development ? " (development)" : "");
  }
  std::string empty_audience;
  try {
    // The issuer is acceptable here, so the refusal can only come from the empty audience.
    cloud::Oidc::with_client("https://id.example.test/r", "", {"corvantile-desktop"}, false, {});
  } catch (const cloud::OidcRefusal& refusal) {
    empty_audience = refusal.message();
  }
  EXPECT_EQ(empty_audience, "OIDC configuration refused");
  // Config::verifier carries the refusal as a Session error.
  cloud::Config config{"https://api.example.test", "http://10.0.0.1/realms/corvantile", false, "", ""};
  try {
    config.verifier();
    // Reached only if no exception came; it records the failure without throwing, so the handler
    // below does not see it.
    ADD_FAILURE() << "a plain-HTTP issuer was accepted";
  } catch (const domain::AppError& error) {
    EXPECT_EQ(error.kind(), domain::ErrorKind::Session);
    EXPECT_EQ(error.message(), "OIDC configuration refused");
  }
}

}  // namespace oidc_test
