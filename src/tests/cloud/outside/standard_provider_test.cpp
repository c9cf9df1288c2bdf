// The sign-in against a standard OpenID provider (oidc-provider, set up as
// an organisation's provider must be), through the program's own calls: the
// sign-in with its login pages followed by a browser stand-in, the
// organisation's choice, the renewal, the central calls with the provider's
// tokens, then tokens broken one way at a time, each refused with its text.
#include "cloud/access.hpp"
#include "cloud/account.hpp"
#include "account/guard_state.hpp"
#include "cloud/native/login.hpp"
#include "tests/cloud/doubles_fixture.hpp"

#include "identity_protocol/token.hpp"

#include "testing/standard_provider.hpp"

#include <future>

namespace standard_provider_test {

using central_doubles_testing::DoublesWorkstation;
using central_doubles_testing::refusal_of;
using domain::ErrorKind;
using nlohmann::json;

class StandardProvider : public DoublesWorkstation {
 protected:
  // The base goes first because the provider is built on its doubles. The issuer and the browser
  // hook follow, as both use provider_.
  static void SetUpTestSuite() {
    DoublesWorkstation::SetUpTestSuite();
    provider_ = new doubles::StandardProvider(*doubles_);
    issuer_ = provider_->issuer();
    // Plays the user's browser: the provider follows the window's address through its pages, the
    // pages met are kept for the tests, and the number found under `callback` is handed back.
    browser_ = [](const cloud::native::WindowRequest& request) {
      const json seen = provider_->control({{"op", "follow"}, {"address", request.address}});
      pages_.push_back(seen.at("pages"));
      return seen.at("callback").get<long>();
    };
  }
  // Undone in reverse. The browser hook goes before the provider it calls, and the provider before
  // the doubles it was built on.
  static void TearDownTestSuite() {
    browser_ = {};
    issuer_.clear();
    delete provider_;
    provider_ = nullptr;
    DoublesWorkstation::TearDownTestSuite();
  }

  // Reads the claims without checking the signature, so it serves to look at a token and never to
  // accept one. A token with no readable payload gives a null JSON, whose members then compare
  // unequal to the expected text.
  static json payload(const std::string& token) {
    const auto text = identity_protocol::token::unverified_payload(token);
    return text ? json::parse(*text) : json();
  }
  /// A token of these claims signed as `key` says (see provider.mjs).
  static std::string signed_token(const json& claims, const std::string& key = "current", json header = json::object()) {
    return provider_->control({{"op", "token"}, {"claims", claims}, {"key", key}, {"header", header}}).at("token");
  }
  /// The text the program's verifier refuses an access token with, "" when it takes it.
  static std::string access_refusal(const std::string& token) {
    // Only an OidcRefusal becomes a text. Another exception leaves the helper and fails the test
    // instead of passing for a refusal.
    try {
      config().verifier().verify(token);
      return "";
    } catch (const cloud::OidcRefusal& refusal) {
      return std::string(refusal.message());
    }
  }

  static doubles::StandardProvider* provider_;
  // Never emptied between tests, hence back() in the checks to read the latest window.
  static std::vector<json> pages_;  // the interaction pages each window went through
};

doubles::StandardProvider* StandardProvider::provider_ = nullptr;
std::vector<json> StandardProvider::pages_;

TEST_F(StandardProvider, SignsInChoosesTheOrganisationRenewsAndCallsTheCentralServiceWithItsTokens) {
  const json view = cloud::native::login(app());
  EXPECT_EQ(pages_.back(), (json{"login", "consent"})) << "the provider's sign-in, then the native client's consent";
  EXPECT_EQ(windows_->callback_status(), 200);
  // Held from before the renewal: the later checks compare the new tokens, the session and the
  // device with these values.
  const auto signed_in = in_memory();
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(signed_in->subject, "anne");
  EXPECT_EQ(payload(signed_in->tokens.access_token)["iss"], issuer_);
  EXPECT_EQ(payload(*signed_in->tokens.id_token)["email"], "anne@example.test");
  // Exactly one request is expected, so a sign-in that registered its session twice would fail
  // here.
  const auto registered = doubles_->requests("/v1/session");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0]["headers"]["authorization"], "Bearer " + signed_in->tokens.access_token)
      << "the central service took the provider's own token";

  const std::string organization = view.at("principal").at("organizations").at(0).at("id");
  cloud::select_organization(app(), organization);
  EXPECT_EQ(in_memory()->organization, organization);
  EXPECT_TRUE(in_memory()->permit);

  // A token due for renewal: the provider's refresh grant, then the central call with the new token.
  {
    // Ten seconds of life left is near enough to expiry for a renewal. The lock ends with the
    // block, before access_token is called.
    std::lock_guard lock(cloud_->vault().mutex);
    cloud_->vault().vault->access_expires = account::wall_now() + 10;
  }
  // Empties the request log, so that the single /v1/session request counted below is the one made
  // after the renewal and not the one from the sign-in.
  doubles_->control({{"op", "clear"}});
  const auto [renewed, proof] = cloud::access_token(app());
  EXPECT_NE(renewed, signed_in->tokens.access_token);
  EXPECT_NE(in_memory()->tokens.refresh_token, signed_in->tokens.refresh_token) << "the provider rotates it";
  EXPECT_FALSE(in_memory()->refresh_uncertain);
  // The same sid in both tokens shows that the renewal continued the session instead of opening
  // another.
  EXPECT_EQ(payload(renewed)["sid"], payload(signed_in->tokens.access_token)["sid"]);
  const auto confirmed = doubles_->requests("/v1/session");
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_EQ(confirmed[0]["headers"]["authorization"], "Bearer " + renewed);
  EXPECT_EQ(proof, signed_in->device_proof);

  // The next sign-in finds the provider's session: it asks which account, as prompt=select_account wants.
  cloud::native::login(app());
  // "select" stands where the first sign-in had "login": no credentials are asked again. The
  // device stored for the user also stays the same across sign-ins.
  EXPECT_EQ(pages_.back(), (json{"select", "consent"}));
  EXPECT_EQ(stored("anne")->device, signed_in->device);
}

TEST_F(StandardProvider, ARefusedPromptOnlyGetsTheRefusalAndTheSignInWaitsForTheUser) {
  // Makes the provider refuse the account selection that the sign-in asks for, so the window ends
  // on an error redirect.
  provider_->control({{"op", "prompts"}, {"select_account", false}});
  // The sign-in runs on its own thread because it does not return until the window is closed. The
  // destructor of a std::async future waits for its task, so the test has to close the window
  // before it leaves this scope.
  auto signed_in = std::async(std::launch::async, [&] { return refusal_of([&] { cloud::native::login(app()); }); });
  windows_->wait_opened(1);
  windows_->wait_callback_answered();
  EXPECT_EQ(windows_->callback_status(), 400) << "the provider's error redirect gets the refusal";
  // Still pending 600 ms after the callback was answered: an error redirect alone does not end the
  // sign-in.
  EXPECT_EQ(signed_in.wait_for(std::chrono::milliseconds(600)), std::future_status::timeout);
  // Put back at once, since the provider is shared with the other tests of the suite.
  provider_->control({{"op", "prompts"}, {"select_account", true}});
  windows_->close(windows_->requests().back().label);  // the user closes the window
  ASSERT_EQ(signed_in.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(signed_in.get(), std::make_pair(ErrorKind::Session, std::string("Connexion annulée ou expirée")));
  EXPECT_FALSE(in_memory());
}

TEST_F(StandardProvider, BrokenTokensAreRefusedWithTheirText) {
  cloud::native::login(app());
  // Taken before the rotation below signs in again, so the rows keep working on the tokens of this
  // first sign-in.
  const auto vault = *in_memory();
  const json access = payload(vault.tokens.access_token);
  const json identity = payload(*vault.tokens.id_token);
  const auto now = account::wall_now();
  // Works on its own copy of the claims, so each row starts from the genuine token. A null value
  // removes the claim, another value replaces it: {"exp", nullptr} gives a token with no expiry.
  const auto with = [](json claims, const json& changes) {
    for (const auto& [name, value] : changes.items()) {
      if (value.is_null()) claims.erase(name);
      else claims[name] = value;
    }
    return claims;
  };
  // The baseline for the rows: the genuine token and its re-signed twin both pass, so a later
  // refusal comes from the one change made and not from the signing helper.
  ASSERT_EQ(access_refusal(vault.tokens.access_token), "");
  ASSERT_EQ(access_refusal(signed_token(access)), "") << "the same claims signed again with the provider's key";

  struct Row {
    const char* what;
    std::string token;
    std::string refusal;
  };
  // A required claim that is absent gives "Access token refused", while typ, azp or sid present
  // with a wrong value gives "Access token context refused". The expired row moves iat along with
  // exp, from now - 331 to now - 31, to keep a lifetime of 300 s.
  const std::vector<Row> access_rows{
      {"another audience", signed_token(with(access, {{"aud", "account"}})), "Access token refused"},
      {"the audience among others", signed_token(with(access, {{"aud", {"account", "corvantile-api"}}})), ""},
      {"another issuer", signed_token(with(access, {{"iss", issuer_ + "-other"}})), "Access token refused"},
      {"expired 31 s ago", signed_token(with(access, {{"exp", now - 31}, {"iat", now - 331}})), "Access token refused"},
      {"no expiry", signed_token(with(access, {{"exp", nullptr}})), "Access token refused"},
      {"no typ", signed_token(with(access, {{"typ", nullptr}})), "Access token refused"},
      {"typ in lower case", signed_token(with(access, {{"typ", "bearer"}})), "Access token context refused"},
      {"no azp", signed_token(with(access, {{"azp", nullptr}})), "Access token refused"},
      {"another azp", signed_token(with(access, {{"azp", "other-client"}})), "Access token context refused"},
      {"no sid", signed_token(with(access, {{"sid", nullptr}})), "Access token refused"},
      {"an empty sid", signed_token(with(access, {{"sid", ""}})), "Access token context refused"},
      {"issued 60 s ahead", signed_token(with(access, {{"iat", now + 60}, {"exp", now + 360}})),
       "Access token context refused"},
      {"an unknown kid", signed_token(access, "current", {{"kid", "k-unknown"}}), "Unknown signing key"},
      {"no kid", signed_token(access, "current", {{"kid", nullptr}}), "Missing key id"},
      {"a key the key set does not list, under its kid", signed_token(access, "unlisted"), "Access token refused"},
      {"HS256 keyed with the public key", signed_token(access, "public-hs256", {{"alg", "HS256"}}),
       "Algorithm refused"},
      {"alg none", signed_token(access, "none", {{"alg", "none"}}), "Invalid access token"},
  };
  for (const Row& row : access_rows) EXPECT_EQ(access_refusal(row.token), row.refusal) << row.what;

  // ID tokens, checked after the access token has filled the key cache, as the sign-in does.
  const auto identity_refusal = [&](const std::string& token, const std::string& nonce, const std::string& subject) {
    // The access token is verified outside the try, so a refusal of it fails the test instead of
    // being taken for a refusal of the ID token.
    auto verifier = config().verifier();
    verifier.verify(vault.tokens.access_token);
    try {
      verifier.verify_identity(token, cloud::native::client_id, nonce, subject);
      return std::string();
    } catch (const cloud::OidcRefusal& refusal) {
      return std::string(refusal.message());
    }
  };
  const std::string nonce = identity.at("nonce");
  // The audience differs from the access tokens': here it must be the client id, and
  // "corvantile-api", accepted above for an access token, is refused.
  const std::vector<Row> identity_rows{
      {"the provider's ID token", *vault.tokens.id_token, ""},
      {"another nonce", signed_token(with(identity, {{"nonce", nonce + "x"}})), "Identity binding refused"},
      {"no nonce", signed_token(with(identity, {{"nonce", nullptr}})), "Identity token refused"},
      {"another subject", signed_token(with(identity, {{"sub", "bruno"}})), "Identity binding refused"},
      {"another audience", signed_token(with(identity, {{"aud", "corvantile-api"}})), "Identity token refused"},
      {"another issuer", signed_token(with(identity, {{"iss", issuer_ + "-other"}})), "Identity token refused"},
      {"expired", signed_token(with(identity, {{"exp", now - 31}})), "Identity token refused"},
      {"an unknown kid", signed_token(identity, "current", {{"kid", "k-unknown"}}), "Identity key unavailable"},
      {"HS256", signed_token(identity, "public-hs256", {{"alg", "HS256"}}), "Identity algorithm refused"},
  };
  for (const Row& row : identity_rows) EXPECT_EQ(identity_refusal(row.token, nonce, "anne"), row.refusal) << row.what;

  // The provider rotates to a second key: its next tokens are signed with it, the central service takes them, and
  // the tokens of the previous key verify while that key is listed.
  const std::string old_token = signed_token(access);
  // old_token was signed before this call, so it carries the previous key's kid.
  provider_->control({{"op", "rotate"}});
  cloud::native::login(app());
  const std::string rotated = in_memory()->tokens.access_token;
  const auto kids = provider_->control({{"op", "keys"}}).at("kids");
  // Both keys are listed after the rotation, and the first is the one that signs the new tokens.
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(identity_protocol::token::read_header(rotated)->kid, kids[0].get<std::string>());
  EXPECT_EQ(access_refusal(old_token), "");
  // The old token has just been accepted, so its refusal after this call can only come from its
  // key leaving the list; the token of the second key is unaffected.
  provider_->control({{"op", "retire"}});
  EXPECT_EQ(access_refusal(old_token), "Unknown signing key") << "a retired key";
  EXPECT_EQ(access_refusal(rotated), "");
}

}  // namespace standard_provider_test
