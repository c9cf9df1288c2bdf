// The interactive sign-in end to end against the doubles (the window played
// by a browser without a display), its refusals with what each leaves in
// the keychain, and the values it builds: the authorisation address, the
// remembered e-mail and the device label.
#include "cloud/native/login.hpp"
#include "account/guard.hpp"
#include "account/errors.hpp"
#include "doubles_fixture.hpp"

#include "identity_protocol/token.hpp"

#include "common/hash.hpp"
#include "common/uuid.hpp"

#include <unistd.h>

#include <future>

namespace cloud_login_test {

using central_doubles_testing::DoublesWorkstation;
using central_doubles_testing::refusal_of;
using domain::ErrorKind;
using nlohmann::json;

// Used both to plant a prepared answer at the token endpoint and to look up the requests it
// received.
const std::string token_path = "/realms/corvantile/protocol/openid-connect/token";
const std::string auth_path = "/realms/corvantile/protocol/openid-connect/auth";

// The decoded pairs of a form or query text, in order.
std::vector<std::pair<std::string, std::string>> pairs_of(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  // The bound includes the size, so an empty text or a trailing "&" gives one more empty piece,
  // which is skipped below. The loop ends because `start` then moves past the size.
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(start, end - start);
    const auto equals = pair.find('=');
    // Reads form encoding: "+" is a space and "%40" is "@". An escape cut short at the end of the
    // text, such as "%4", is kept as it stands. Decoding happens after the split, so "a=1%262"
    // gives the single value "1&2".
    auto decode = [](std::string value) {
      std::string decoded;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '+') decoded += ' ';
        else if (value[i] == '%' && i + 2 < value.size()) {
          decoded += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else decoded += value[i];
      }
      return decoded;
    };
    if (!pair.empty()) out.emplace_back(decode(pair.substr(0, equals)), decode(pair.substr(equals + 1)));
    start = end + 1;
  }
  return out;
}

// Keeps the order, so that comparing the names also checks the sequence in which the parameters
// were sent.
std::vector<std::string> names_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> names;
  for (const auto& pair : pairs) names.push_back(pair.first);
  return names;
}

class SignIn : public DoublesWorkstation {
 protected:
  // Blocks until the sign-in succeeds or is refused. Tests that act while it waits run it through
  // std::async.
  json login() { return cloud::native::login(app()); }
};

TEST_F(SignIn, AFirstSignInRegistersTheDeviceAndInstallsTheVaultWithoutAPermit) {
  // Read before the sign-in, which moves the epoch by one and puts the new value into its window's
  // label.
  const std::uint64_t epoch_before = account::EPOCH.load();
  const json view = login();
  // No organisation is chosen yet, so there is no permit whose end could be shown.
  EXPECT_EQ(view["expiresAt"], nullptr);
  EXPECT_EQ(view["expiresSoon"], false);
  EXPECT_EQ(view["offline"], false);
  EXPECT_EQ(view["organization"], nullptr);
  EXPECT_EQ(view["reauthenticationRequired"], false);
  const std::string device = view["deviceId"];
  // Parsing and printing again must give the same text, which requires the UUID to be in its
  // canonical form.
  EXPECT_EQ(common::Uuid::parse(device)->to_string(), device);

  // The keychain: the proof, and the vault in its single form.
  const auto proof = item("installation-proof:" + config().keychain_namespace());
  ASSERT_TRUE(proof);
  EXPECT_TRUE(common::is_sha256_hex(*proof));
  const auto raw = item(vault_account());
  ASSERT_TRUE(raw);
  // The length is given because the prefix ends with a NUL byte. Without it the string would stop
  // after "CVV2" and the fifth byte would go unchecked.
  EXPECT_TRUE(raw->starts_with(std::string("CVV2\0", 5)));
  const auto vault = stored();
  ASSERT_TRUE(vault);
  EXPECT_EQ(vault->subject, "sub-1");
  EXPECT_EQ(vault->device, device);
  EXPECT_EQ(vault->device_proof, *proof);
  EXPECT_FALSE(vault->permit);
  EXPECT_FALSE(vault->organization);
  EXPECT_FALSE(vault->refresh_uncertain);
  EXPECT_EQ(vault->principal["deviceId"], device);
  EXPECT_GT(vault->access_expires, vault->observed);
  EXPECT_EQ(in_memory(), vault) << "installed as the signed-in vault";

  // The window: labelled by the new epoch, on the authorisation address, closed.
  const auto windows = windows_->requests();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].label, "cloud-sign-in-" + std::to_string(epoch_before + 1));
  EXPECT_FALSE(windows_->any_open());
  EXPECT_EQ(windows_->callback_status(), 200);
  const auto query = pairs_of(windows[0].address.substr(windows[0].address.find('?') + 1));
  EXPECT_EQ(names_of(query), (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "state",
                                                       "nonce", "prompt", "ui_locales", "code_challenge_method",
                                                       "code_challenge"}));
  EXPECT_TRUE(windows[0].address.find("scope=openid+profile+email") != std::string::npos);
  // The positions used from here on follow the name list compared above: 1 is the redirect
  // address, 4 the state, 5 the nonce and 9 the code challenge.
  const std::string redirect = query[1].second;
  EXPECT_TRUE(redirect.starts_with("http://127.0.0.1:"));
  EXPECT_EQ(redirect.find('/', 7), std::string::npos) << "no trailing slash";
  const std::string nonce = query[5].second;
  // 43 characters, a colon and the 64 hexadecimal digits of a SHA-256 make 108. The first part is
  // as long as the state and the challenge checked below.
  EXPECT_EQ(nonce.size(), 108u);
  // The nonce carries only a hash of the installation proof, so the proof itself does not appear
  // in the address given to the provider. The platform receives it in a header of the
  // registration.
  EXPECT_TRUE(nonce.ends_with(":" + common::sha256_hex(*proof)));
  EXPECT_EQ(query[4].second.size(), 43u);
  EXPECT_EQ(query[9].second.size(), 43u);

  // The token request, then the registration with the same nonce.
  const auto tokens = doubles_->requests(token_path);
  ASSERT_EQ(tokens.size(), 1u);
  const auto form = pairs_of(tokens[0]["body"]);
  EXPECT_EQ(names_of(form), (std::vector<std::string>{"grant_type", "client_id", "redirect_uri", "code", "code_verifier"}));
  // OAuth requires the token request to repeat the redirect address of the authorisation request,
  // including the loopback port chosen for this sign-in.
  EXPECT_EQ(form[2].second, redirect);
  const auto registered = doubles_->requests("/v1/session");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0]["method"], "POST");
  EXPECT_EQ(registered[0]["headers"]["x-corvantile-device-proof"], *proof);
  EXPECT_EQ(registered[0]["headers"]["authorization"], "Bearer " + vault->tokens.access_token);
  const std::string body = registered[0]["body"];
  // The order of the fields is checked on the raw text, because nlohmann::json sorts the keys of
  // an object and parsing would lose the order that was sent.
  EXPECT_LT(body.find("\"deviceId\""), body.find("\"idToken\""));
  EXPECT_LT(body.find("\"idToken\""), body.find("\"label\""));
  EXPECT_LT(body.find("\"label\""), body.find("\"nonce\""));
  const json sent = json::parse(body);
  EXPECT_EQ(sent["nonce"], nonce);
  EXPECT_EQ(sent["deviceId"], device);
  EXPECT_EQ(sent["label"], cloud::device_label::device_label());
}

TEST_F(SignIn, SigningInAgainKeepsTheDeviceTheProofAndTheOrganisationAndHintsTheEmail) {
  login();
  auto vault = *stored();
  // No organisation is chosen through the interface here. The stored vault is edited directly, so
  // that the next sign-in has one to carry over.
  vault.organization = "org-1";
  cloud::save_vault(vault_account(), vault);
  // Names the account whose stored vault supplies the remembered e-mail; without this item the
  // second window would get no hint.
  put("active:" + config().keychain_namespace(), vault_account());
  const std::string proof = *item("installation-proof:" + config().keychain_namespace());

  const json view = login();
  EXPECT_EQ(view["deviceId"], vault.device);
  EXPECT_EQ(view["organization"], "org-1");
  // The organisation is carried over but no permit comes with it, so there is still no end to
  // show.
  EXPECT_EQ(view["expiresAt"], nullptr);
  EXPECT_EQ(*item("installation-proof:" + config().keychain_namespace()), proof);
  EXPECT_EQ(stored()->device, vault.device);
  const auto address = windows_->requests().back().address;
  const auto query = pairs_of(address.substr(address.find('?') + 1));
  // The ten parameters of a first sign-in, with the hint added at the end.
  ASSERT_EQ(query.size(), 11u);
  EXPECT_EQ(query.back(), (std::pair<std::string, std::string>{"login_hint", "sub-1@example.test"}));
}

TEST_F(SignIn, EachRefusalLeavesNoNewSession) {
  const std::string io_refusal(account::io_error_message);
  // `setup` holds the control commands sent to the doubles before the attempt. The kind and the
  // message are compared together, as several causes share a message.
  struct Row {
    const char* what;
    json setup;  // control commands
    ErrorKind kind;
    std::string message;
  };
  // Builds a rule that replaces the answer of one path once. The fields are taken by value, so
  // they can be completed here.
  const auto rule = [](const std::string& path, json fields) {
    fields["op"] = "rule";
    fields["path"] = path;
    fields["times"] = 1;
    return fields;
  };
  // The rows follow the course of a sign-in: the token answer, the checks of both tokens, the
  // registration, and the principal it returns. An answer that cannot be read, being malformed or
  // too large, is a Storage refusal, while a refusal or an unreachable service is a Session one.
  const std::vector<Row> rows{
      {"token endpoint 500", {rule(token_path, {{"status", 500}, {"body", "{}"}})}, ErrorKind::Session,
       "Le fournisseur a refusé le code de connexion"},
      {"token endpoint cuts the connection", {rule(token_path, {{"cut", true}})}, ErrorKind::Session,
       "Fournisseur d’identité indisponible"},
      {"token answer not JSON", {rule(token_path, {{"status", 200}, {"body", "{\"access_token\":"}})},
       ErrorKind::Storage, io_refusal},
      {"token answer of another shape", {rule(token_path, {{"status", 200}, {"body", "[]"}})}, ErrorKind::Storage,
       io_refusal},
      {"token answer oversize", {rule(token_path, {{"status", 200}, {"body", std::string(70000, ' ')}})},
       ErrorKind::Storage, io_refusal},
      {"access token for another audience", {{{"op", "set"}, {"access_claims", {{"aud", "account"}}}}},
       ErrorKind::Session, "Access token refused"},
      {"ID token with another nonce", {{{"op", "set"}, {"id_claims", {{"nonce", "other"}}}}}, ErrorKind::Session,
       "Identity binding refused"},
      {"ID token for another client", {{{"op", "set"}, {"id_claims", {{"aud", "other-client"}}}}},
       ErrorKind::Session, "Identity token refused"},
      {"registration 500", {rule("/v1/session", {{"status", 500}, {"body", "{}"}})}, ErrorKind::Session,
       "Enregistrement de l’appareil impossible"},
      {"registration 403 for a new identity", {rule("/v1/session", {{"status", 403}, {"body", "{}"}})},
       ErrorKind::Session, "Enregistrement de l’appareil impossible"},
      {"registration cut", {rule("/v1/session", {{"cut", true}})}, ErrorKind::Session,
       "Plateforme indisponible. Première activation en ligne requise."},
      {"registration answer not JSON", {rule("/v1/session", {{"status", 200}, {"body", "{"}})}, ErrorKind::Storage,
       io_refusal},
      {"registration for another device", {{{"op", "set"}, {"principal", {{"deviceId", "other-device"}}}}},
       ErrorKind::Session, "Identité d’appareil incohérente. Données conservées."},
      {"principal id not a UUID", {{{"op", "set"}, {"principal", {{"id", "acc-1"}}}}}, ErrorKind::Session,
       "Identité d’appareil incohérente. Données conservées."},
  };
  for (const Row& row : rows) {
    // Rules and claims stay in the doubles from one row to the next. Both are reset first, so that
    // a row meets only the fault it sets up itself.
    doubles_->control({{"op", "clear"}});
    doubles_->control({{"op", "set"}, {"auth", "approve"}, {"access_claims", json::object()},
                       {"id_claims", json::object()}, {"principal", json::object()}});
    for (const auto& command : row.setup) doubles_->control(command);
    EXPECT_EQ(refusal_of([&] { login(); }), std::make_pair(row.kind, row.message)) << row.what;
    // With no vault in the keychain or in memory, the next row again starts as a first sign-in.
    EXPECT_FALSE(item(vault_account())) << row.what;
    EXPECT_FALSE(in_memory()) << row.what;
    // Holds even for the row with status 403: without a stored vault for the identity, a refused
    // registration is not recorded as a revocation. A test below covers a stored identity, where
    // it is.
    EXPECT_FALSE(item("denied:" + vault_account())) << row.what;
    EXPECT_FALSE(windows_->any_open()) << row.what;
  }
}

TEST_F(SignIn, AProviderErrorRedirectIsRefusedAndTheSignInGoesOnToTheNextRedirect) {
  doubles_->control({{"op", "set"}, {"auth", "error"}});
  auto signed_in = std::async(std::launch::async, [&] { return login(); });
  // The window has to be open before its request can be reused below, and the callback must have
  // been answered before its status is read.
  windows_->wait_opened(1);
  windows_->wait_callback_answered();
  EXPECT_EQ(windows_->callback_status(), 400) << "the provider's error gets the refusal";
  // A sign-in that gave up would be ready within this time. The wait always takes the full 600 ms
  // when the test passes.
  EXPECT_EQ(signed_in.wait_for(std::chrono::milliseconds(600)), std::future_status::timeout)
      << "the sign-in keeps waiting";
  EXPECT_TRUE(windows_->any_open());
  // The user signs in after all, in the same window.
  doubles_->control({{"op", "set"}, {"auth", "approve"}});
  // Runs on this thread with the first window's own request. The state and the loopback address
  // are therefore unchanged, and the redirect reaches the listener that is still waiting.
  windows_->browse(windows_->requests().front());
  EXPECT_EQ(windows_->callback_status(), 200);
  ASSERT_EQ(signed_in.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(signed_in.get()["organization"], nullptr);
  EXPECT_TRUE(stored());
  EXPECT_FALSE(windows_->any_open());
}

TEST_F(SignIn, ATokenAnswerWithoutIdTokenIsRefused) {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  // Issuer, audience, client and times are those a valid access token would carry, so the only
  // thing left to refuse is the missing ID token.
  const std::string access = doubles_->mint(
      {{"alg", "RS256"}, {"kid", "k1"}},
      {{"iss", doubles_->issuer()}, {"sub", "sub-1"}, {"aud", "corvantile-api"}, {"exp", now + 300}, {"iat", now},
       {"typ", "Bearer"}, {"azp", "corvantile-desktop"}, {"sid", "s"}});
  doubles_->control({{"op", "rule"}, {"path", token_path}, {"times", 1}, {"status", 200},
                     {"body", json{{"access_token", access}, {"refresh_token", "r"}, {"expires_in", 300}}.dump()}});
  EXPECT_EQ(refusal_of([&] { login(); }), std::make_pair(ErrorKind::Session, std::string("ID token absent")));
  EXPECT_FALSE(item(vault_account()));
  // The check comes before the platform is contacted, so no device is registered for an incomplete
  // sign-in.
  EXPECT_TRUE(doubles_->requests("/v1/session").empty());
}

TEST_F(SignIn, ARefusedRegistrationOfAStoredIdentityMarksTheRevocation) {
  // Stores a vault for this identity first. That is what turns the 403 below into a revocation.
  login();
  const auto before = stored();
  const std::uint64_t epoch = account::EPOCH.load();
  doubles_->answer("/v1/session", 403, "{}");
  EXPECT_EQ(refusal_of([&] { login(); }),
            std::make_pair(ErrorKind::Session, std::string("Compte, invitation ou appareil refusé par la plateforme")));
  // The marker is what cloud::denied looks for. The vault stays beside it, so the refusal destroys
  // nothing.
  EXPECT_EQ(item("denied:" + vault_account()), "revoked");
  EXPECT_EQ(stored(), before) << "the stored vault is kept";
  EXPECT_GE(account::EPOCH.load(), epoch + 2) << "the sign-in's own epoch, then the revocation's";
}

TEST_F(SignIn, ARegistrationThatMovesTheDeviceLeavesTheStoredVault) {
  login();
  const auto before = stored();
  // A well-formed UUID, so that the refusal comes from the comparison with the stored device and
  // not from parsing.
  doubles_->control({{"op", "set"}, {"principal", {{"deviceId", "0f0e0d0c-0b0a-4908-8706-050403020100"}}}});
  EXPECT_EQ(refusal_of([&] { login(); }).second, "Identité d’appareil incohérente. Données conservées.");
  EXPECT_EQ(stored(), before);
}

TEST_F(SignIn, ASecondSignInIsRefusedWhileOneWaitsAndTheCancelEndsTheWait) {
  // Set before the sign-in starts, since the window reads it once, when it opens.
  windows_->follow = false;
  auto first = std::async(std::launch::async, [&] { return refusal_of([&] { login(); }); });
  windows_->wait_opened(1);
  // Called on this thread without a timeout: the permit is held by the first sign-in, so this one
  // is refused at once and opens no window.
  EXPECT_EQ(refusal_of([&] { login(); }),
            std::make_pair(ErrorKind::Session, std::string("Une connexion est déjà en cours")));
  // The waiting sign-in compares the epoch with its own and gives up once they differ.
  account::EPOCH.fetch_add(1);  // cloud_cancel
  ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(first.get(), std::make_pair(ErrorKind::Session, std::string("Connexion annulée ou expirée")));
  EXPECT_FALSE(windows_->any_open());
  // The permit is back: a closed window ends the next one the same way.
  auto second = std::async(std::launch::async, [&] { return refusal_of([&] { login(); }); });
  // The count covers windows since the start of the test. The first sign-in opened one and the
  // refused attempt none, so the second belongs to this sign-in.
  windows_->wait_opened(2);
  // Marks the window as gone, as if the user had closed it. The sign-in sees this when it asks
  // whether the window still exists.
  windows_->close(windows_->requests().back().label);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(second.get().second, "Connexion annulée ou expirée");
}

TEST_F(SignIn, TheInstallationProofMustBeLowercaseHexadecimalAndAWindowIsNeeded) {
  // The length is right and the digits are hexadecimal, so only their case can be the reason for
  // the refusal.
  put("installation-proof:" + config().keychain_namespace(), std::string(64, 'A'));
  EXPECT_EQ(refusal_of([&] { login(); }),
            std::make_pair(ErrorKind::Session, std::string("Preuve d’installation invalide")));
  // A valid proof lets the sign-in go on as far as the window, which then cannot be created.
  put("installation-proof:" + config().keychain_namespace(), std::string(64, 'a'));
  windows_->can_open = false;
  EXPECT_EQ(refusal_of([&] { login(); }),
            std::make_pair(ErrorKind::Session, std::string("La fenêtre de connexion n’a pas pu être ouverte")));
  // A window that could not be opened is not recorded, so the empty list also shows that the
  // invalid proof was refused before a window opened.
  EXPECT_TRUE(windows_->requests().empty());
}

// The final argument selects this stricter form: `prompt` moves to the end with another value,
// followed by `max_age` and `acr_values`.
TEST(SignInValues, ThePublicationAddressAsksForAFreshStrongLogin) {
  const std::string address = cloud::native::authorization_address(
      "https://id.example.test/realms/corvantile", "http://127.0.0.1:5", "st", "no", "ch", "a b@example.test", true);
  const auto query = pairs_of(address.substr(address.find('?') + 1));
  EXPECT_TRUE(address.starts_with("https://id.example.test/realms/corvantile/protocol/openid-connect/auth?"));
  EXPECT_EQ(names_of(query), (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "state",
                                                       "nonce", "ui_locales", "code_challenge_method",
                                                       "code_challenge", "login_hint", "prompt", "max_age",
                                                       "acr_values"}));
  // Compared as raw text, because pairs_of would decode it and hide the encoding: the space
  // becomes "+" and "@" becomes "%40".
  EXPECT_NE(address.find("login_hint=a+b%40example.test&prompt=login&max_age=0&acr_values=2"), std::string::npos);
  EXPECT_EQ(address.find("select_account"), std::string::npos);
}

TEST_F(SignIn, TheRememberedEmailComesOnlyFromAWellFormedStoredIdToken) {
  // Encodes the middle part of a token. The "h" and "s" put around it are neither a real header
  // nor a real signature, and the first row is accepted all the same: the address is read without
  // verifying the token.
  const auto payload = [](const json& claims) { return identity_protocol::token::base64url_encode(claims.dump()); };
  struct Row {
    const char* what;
    std::string id_token;
    std::optional<std::string> email;
  };
  // The longest address accepted is 254 bytes. "@example.test" takes 13, so 241 letters before it
  // reach the limit and 242 pass it.
  const std::vector<Row> rows{
      {"an e-mail", "h." + payload({{"email", "anne@example.test"}}) + ".s", "anne@example.test"},
      {"a token of two parts", "h." + payload({{"email", "anne@example.test"}}), "anne@example.test"},
      {"padded base64", "h." + payload({{"email", "anne@example.test"}}) + "==.s", std::nullopt},
      {"255 bytes", "h." + payload({{"email", std::string(242, 'a') + "@example.test"}}) + ".s", std::nullopt},
      {"254 bytes", "h." + payload({{"email", std::string(241, 'a') + "@example.test"}}) + ".s",
       std::string(241, 'a') + "@example.test"},
      {"no @", "h." + payload({{"email", "anne.example.test"}}) + ".s", std::nullopt},
      {"no dot", "plain", std::nullopt},
      {"not JSON", "h." + identity_protocol::token::base64url_encode("{") + ".s", std::nullopt},
  };
  cloud::Vault vault;
  vault.subject = "sub-1";
  vault.device = "d";
  put("active:" + config().keychain_namespace(), vault_account());
  // The active item already names an account, but nothing is stored for it. That gives no address
  // and is not an error.
  EXPECT_EQ(cloud::native::remembered_email(config()), std::nullopt) << "no vault";
  for (const Row& row : rows) {
    vault.tokens.id_token = row.id_token;
    // Overwrites the vault of the previous row, as the address is read from the keychain and not
    // from this object.
    cloud::save_vault(vault_account(), vault);
    EXPECT_EQ(cloud::native::remembered_email(config()), row.email) << row.what;
  }
}

TEST(SignInValues, TheDeviceLabelNamesThisComputerWithinOneHundredBytes) {
  EXPECT_EQ(cloud::device_label::label_for(""), "Corvantile Studio · Linux");
  // Spaces and line ends around the name are removed. The next line has control characters inside
  // the name, which are dropped without leaving a gap.
  EXPECT_EQ(cloud::device_label::label_for("  poste-12 \n"), "Corvantile Studio · Linux · poste-12");
  EXPECT_EQ(cloud::device_label::label_for("po\tste\n12"), "Corvantile Studio · Linux · poste12");
  // The bytes C2 85 are the control character U+0085 in UTF-8, removed as a whole. The literal is
  // split because a hexadecimal escape takes every hexadecimal digit that follows, so the letters
  // "b" and "c" would be read into it.
  EXPECT_EQ(cloud::device_label::label_for("a\xc2\x85" "b\x7f" "c"), "Corvantile Studio · Linux · abc");
  // A byte that is not valid UTF-8 is replaced by U+FFFD, whose encoding is EF BF BD, and is not
  // dropped.
  EXPECT_EQ(cloud::device_label::label_for("bad\xff"), "Corvantile Studio · Linux · bad\xEF\xBF\xBD");
  std::string long_name;
  // Each "é" takes two bytes. The fixed part of the label takes 30, which leaves 70 for 35 of
  // them. A cut in the middle of a character would leave half of one, and the check of the ending
  // would fail.
  for (int i = 0; i < 200; ++i) long_name += "é";
  const std::string label = cloud::device_label::label_for(long_name);
  EXPECT_LE(label.size(), 100u);
  EXPECT_GE(label.size(), 99u);
  EXPECT_TRUE(label.ends_with("é"));
  // Filled with zeros and passed with one byte less than its size, so the name stays terminated
  // even if gethostname has to cut it.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(cloud::device_label::device_label(), cloud::device_label::label_for(host));
}

}  // namespace cloud_login_test
