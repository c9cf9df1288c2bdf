/*
 * Signs the user in through the system's login window and registers this device with the platform.
 * login_for_publication runs the whole sequence: one-time secrets, loopback listener, window,
 * code, tokens, token checks, registration, and last the saved vault. The sign-in permit is held
 * throughout, and an epoch raised at the start lets a later change cancel the attempt at several
 * points. Publishing takes the same path with a stricter request and identity check. The end of
 * the file builds the device label sent at registration.
 */
#include "cloud/native/login.hpp"

#include "cloud/authority.hpp"
#include "account/guard.hpp"
#include "account/guard_state.hpp"
#include "cloud/native/loopback.hpp"
#include "cloud/native/window.hpp"
#include "cloud/vault.hpp"
#include "platform/keychain.hpp"
#include "shell/app.hpp"

#include "identity_protocol/token.hpp"
#include "reference_protocol/fields.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>

namespace cloud::native {

namespace {

namespace token = identity_protocol::token;

// Counted from the window's start time, so it bounds the wait for the user and not the requests
// that follow.
constexpr auto wait_limit = std::chrono::seconds(180);
constexpr std::size_t token_answer_limit = 65536;
// The registration answer ends up inside the vault, hence the vault's own JSON bound.
constexpr std::size_t principal_answer_limit = vault::max_json;

// Only a result of 1 means success for RAND_bytes. Any other result throws, so the zeros the
// buffer starts with are never returned as random.
std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    throw account::io_error(account::Failure::none, "no secure random bytes");
  return bytes;
}

// Two lowercase digits per byte, so 32 bytes give 64 characters. The casts keep bytes from 0x80 up
// from becoming negative indexes where char is signed.
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(digits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

// A view, not a copy: the text must outlive the span.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// None means no such entry; a failing keychain throws instead, so that callers do not take a fault
// for a first use.
std::optional<std::string> read_item(const std::string& account) {
  const Entry item = entry(account);
  try {
    auto found = platform::keychain::current().read(item.service(), item.account());
    if (!found) return std::nullopt;
    return std::string(found->text());
  } catch (const platform::keychain::Failure& failure) {
    throw account::io_error(account::Failure::keychain, failure.what());
  }
}

void write_item(const std::string& account, std::string_view value) {
  const Entry item = entry(account);
  try {
    platform::keychain::current().write(item.service(), item.account(), as_bytes(value));
  } catch (const platform::keychain::Failure& failure) {
    throw account::io_error(account::Failure::keychain, failure.what());
  }
}

// Releases the sign-in permit on every path.
struct Permit {
  // Must be built only after a successful try_acquire, since the destructor releases without
  // asking.
  std::binary_semaphore& semaphore;
  ~Permit() { semaphore.release(); }
};

// Writes a flat object of strings in the order given; an empty list gives "{}".
std::string json_body(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out = "{";
  for (const auto& [name, value] : members) {
    // Past the opening brace the text is longer than one character, so the comma goes before each
    // member but the first.
    if (out.size() > 1) out += ',';
    common::append_quoted(out, name);
    out += ':';
    common::append_quoted(out, value);
  }
  return out + "}";
}

bool form_plain(unsigned char c) {
  return std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_';
}

}  // namespace

// 32 random bytes as URL-friendly text; the PKCE verifier, the state and the nonce each take a
// fresh one.
std::string random() { return token::base64url_encode(random_bytes(32)); }

// Encodes a query or form body: a space becomes "+", and any byte outside the plain set becomes
// "%" and two uppercase digits. "openid profile email" turns into "openid+profile+email", and ":"
// into "%3A". Names and values are both encoded, so a "&" or "=" inside them cannot break the
// pairs.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  const auto encode = [&](std::string_view text) {
    for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (form_plain(u)) {
        out.push_back(c);
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out.push_back('%');
        out.push_back(digits[u >> 4]);
        out.push_back(digits[u & 15]);
      }
    }
  };
  for (const auto& [name, value] : pairs) {
    // Output is empty only before the first pair, so no separator leads the text.
    if (!out.empty()) out.push_back('&');
    encode(name);
    out.push_back('=');
    encode(value);
  }
  return out;
}

// Builds the address the window opens. The challenge is sent here, while the verifier it comes
// from goes out only with the token request, which ties the code to this sign-in.
std::string authorization_address(const std::string& issuer, const std::string& redirect, const std::string& state,
                                  const std::string& nonce, const std::string& challenge,
                                  const std::optional<std::string>& login_hint, bool publication) {
  std::vector<std::pair<std::string, std::string>> pairs{
      {"client_id", std::string(client_id)},
      {"redirect_uri", redirect},
      {"response_type", "code"},
      {"scope", "openid profile email"},
      {"state", state},
      {"nonce", nonce},
      {"prompt", "select_account"},
      {"ui_locales", "fr"},
      {"code_challenge_method", "S256"},
      {"code_challenge", challenge},
  };
  if (login_hint) pairs.emplace_back("login_hint", *login_hint);
  if (publication) {
    // Removed before the new value is added, because OAuth does not allow a parameter to appear
    // twice.
    std::erase_if(pairs, [](const auto& pair) { return pair.first == "prompt"; });
    pairs.emplace_back("prompt", "login");
    // In OpenID Connect a maximum age of 0 asks for a fresh authentication instead of an existing
    // session.
    pairs.emplace_back("max_age", "0");
    pairs.emplace_back("acr_values", "2");
  }
  return issuer + "/protocol/openid-connect/auth?" + form_encode(pairs);
}

// Returns the same proof for every sign-in of this keychain namespace: read if stored, else made
// once from 32 random bytes. A malformed stored value is an error and is not replaced.
std::string installation_proof(const Config& config) {
  const std::string account = "installation-proof:" + config.keychain_namespace();
  if (const auto stored = read_item(account)) {
    if (!reference_protocol::valid_hash(*stored)) throw account::error("Preuve d’installation invalide");
    return *stored;
  }
  const std::string made = hex(random_bytes(32));
  write_item(account, made);
  // Read back before use, so the platform is not given a proof that this machine failed to keep.
  const auto back = read_item(account);
  if (!back || *back != made) throw account::io_error(account::Failure::keychain, "the installation proof did not read back");
  return made;
}

// The address only prefills the login hint, so the token's payload is read without checking its
// signature; do not base an access decision on it. Anything missing, malformed or longer than 254
// bytes gives none.
std::optional<std::string> remembered_email(const Config& config) {
  try {
    const auto id = read_item("active:" + config.keychain_namespace());
    if (!id) return std::nullopt;
    const auto vault = read_vault(*id);
    if (!vault || !vault->tokens.id_token) return std::nullopt;
    const auto payload = token::unverified_payload(*vault->tokens.id_token);
    if (!payload) return std::nullopt;
    const auto claims = common::parse_json(*payload);
    if (!claims.is_object()) return std::nullopt;
    const auto email = claims.find("email");
    if (email == claims.end() || !email->is_string()) return std::nullopt;
    const std::string text = email->get<std::string>();
    if (text.size() > 254 || text.find('@') == std::string::npos) return std::nullopt;
    return text;
  } catch (...) {
    return std::nullopt;
  }
}

void validate_publication_identity(const Claims& claims, const std::string& expected_subject, std::uint64_t now) {
  // The subject is compared first, so a different account gets its own message whatever its
  // authentication.
  if (claims.sub != expected_subject)
    throw account::error("Reconnectez-vous avec le même compte pour publier. Le brouillon est conservé.");
  if (!claims.recent_mfa(now))
    throw account::error("Une authentification multifacteur récente est nécessaire pour publier. Le brouillon est conservé.");
}

// Checks the registration answer before anything is saved. The principal needs a UUID as its id
// and must name the device that was sent. With a stored vault, id and device must also equal the
// earlier ones, so a sign-in cannot silently swap the identity behind existing data.
void validate_registered_identity(const nlohmann::json& principal, const std::string& device,
                                  const std::optional<Vault>& stored) {
  // Always throws, and the lines below rely on it: past each check, the iterators are known to be
  // valid.
  const auto refuse = [] { throw account::error("Identité d’appareil incohérente. Données conservées."); };
  if (!principal.is_object()) refuse();
  const auto id = principal.find("id");
  const auto device_id = principal.find("deviceId");
  if (id == principal.end() || !id->is_string() || !common::Uuid::parse(id->get<std::string>())) refuse();
  if (device_id == principal.end() || !device_id->is_string() || device_id->get<std::string>() != device) refuse();
  // On a first activation there is nothing earlier to compare with.
  if (!stored) return;
  const auto& before = stored->principal;
  const auto old_id = before.is_object() ? before.find("id") : before.end();
  if (!before.is_object() || old_id == before.end() || !old_id->is_string() || *old_id != *id) refuse();
  if (stored->device != device) refuse();
}

// Returns the view of the new vault. An expected subject makes this a publication sign-in; without
// one it is an ordinary login. Each failure throws before the vault is replaced, in the keychain
// and in memory alike.
nlohmann::json login_for_publication(shell::App& app, const std::optional<std::string>& expected_subject) {
  auto* central = app.states().find<Cloud>();
  if (central == nullptr) throw account::io_error(account::Failure::shell, "no central account state");
  const Config& config = central->config();
  // 1. One sign-in or restore at a time.
  if (!central->sign_in().try_acquire()) throw account::error("Une connexion est déjà en cours");
  const Permit permit{central->sign_in()};
  // 2. to 7.
  const std::uint64_t epoch = account::EPOCH.fetch_add(1) + 1;
  const std::string verifier = random();
  const std::string state = random();
  const std::string proof = installation_proof(config);
  // The nonce carries a digest of the installation proof. It goes into the address, is checked in
  // the ID token and is sent with the proof at registration, so all three steps refer to the same
  // installation.
  const std::string nonce = random() + ":" + digest(proof);
  // Opened before the address is built, because the redirect contains the listener's host. OAuth
  // wants the same redirect text again in the token request, so keep this one string for both.
  Listener listener;
  const std::string redirect = "http://" + listener.host();
  // The S256 method hashes the verifier's text, not the random bytes it was encoded from; hashing
  // those would make the exchange fail.
  const auto hashed = common::sha256(verifier);
  const std::string challenge =
      token::base64url_encode(std::string_view(reinterpret_cast<const char*>(hashed.data()), hashed.size()));
  const std::string address = authorization_address(config.issuer, redirect, state, nonce, challenge,
                                                     remembered_email(config), expected_subject.has_value());
  // 8. The window and the wait; both are gone before the token request.
  std::optional<std::string> code;
  {
    // The epoch in the label gives each attempt its own window name.
    LoginWindow window(app, {"cloud-sign-in-" + std::to_string(epoch), address, config.issuer, redirect,
                             config.authority});
    const auto still_waiting = [&] {
      // Waiting goes on only while all four hold: within 180 seconds, same epoch, not cancelled,
      // window still there.
      return std::chrono::steady_clock::now() - window.started() <= wait_limit && account::EPOCH.load() == epoch &&
             !window.cancelled() && window.exists();
    };
    code = wait_for_code(listener, state, still_waiting);
    window.close();
    listener.close();
  }
  // A timeout, a closed window and a cancelled attempt all arrive here as a missing code.
  if (!code) throw account::error("Connexion annulée ou expirée");
  // 9. The tokens.
  net::HttpAnswer answer;
  try {
    answer = config.http().send({.method = "POST",
                                 .url = config.issuer + "/protocol/openid-connect/token",
                                 .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                 .body = form_encode({{"grant_type", "authorization_code"},
                                                      {"client_id", std::string(client_id)},
                                                      {"redirect_uri", redirect},
                                                      {"code", *code},
                                                      {"code_verifier", verifier}}),
                                 .answer_limit = token_answer_limit});
  } catch (const net::HttpFailure& failure) {
    // Failures at these stages are reported as HTTP errors with their detail; the others count as
    // an unavailable provider.
    if (failure.stage().over || failure.stage().declared_over) throw account::io_error(account::Failure::http, failure.what());
    throw account::error("Fournisseur d’identité indisponible");
  }
  // Checked before decoding, so a refusal is not reported as malformed JSON.
  if (answer.status < 200 || answer.status > 299) throw account::error("Le fournisseur a refusé le code de connexion");
  Tokens tokens;
  try {
    tokens = common::decode_strict<Tokens>(answer.body, token_answer_limit);
  } catch (const std::exception& failure) {
    throw account::io_error(account::Failure::json, failure.what());
  }
  // 10. and 11. The access token, then the ID token with the same client.
  Oidc oidc = config.verifier();
  Claims claims;
  try {
    claims = oidc.verify(tokens.access_token);
  } catch (const OidcRefusal& refusal) {
    throw account::error(std::string(refusal.message()));
  }
  // The field is optional in the answer but required here: the check below and the registration
  // both dereference it.
  if (!tokens.id_token) throw account::error("ID token absent");
  try {
    oidc.verify_identity(*tokens.id_token, client_id, nonce, claims.sub);
  } catch (const OidcRefusal& refusal) {
    throw account::error(std::string(refusal.message()));
  }
  // 12. and 13.
  if (account::EPOCH.load() != epoch) throw account::error("Connexion annulée");
  if (expected_subject)
    validate_publication_identity(claims, *expected_subject, static_cast<std::uint64_t>(account::wall_now()));
  // 14. and 15. The device and its registration.
  const std::string id = vault_id(config, claims.sub);
  const std::optional<Vault> stored = read_vault(id);
  // A known account keeps its device identifier; only a first activation makes a new one.
  // validate_registered_identity later refuses an answer that names another.
  const std::string device = stored ? stored->device : common::Uuid::v4().to_string();
  net::HttpAnswer registered;
  try {
    registered = config.http().send({.method = "POST",
                                     .url = config.api + "/v1/session",
                                     .headers = {{"x-corvantile-device-proof", proof},
                                                 {"Authorization", "Bearer " + tokens.access_token},
                                                 {"Content-Type", "application/json"}},
                                     .body = json_body({{"deviceId", device},
                                                        {"idToken", *tokens.id_token},
                                                        {"label", device_label::device_label()},
                                                        {"nonce", nonce}}),
                                     .answer_limit = principal_answer_limit});
  } catch (const net::HttpFailure& failure) {
    if (failure.stage().over || failure.stage().declared_over) throw account::io_error(account::Failure::http, failure.what());
    throw account::error("Plateforme indisponible. Première activation en ligne requise.");
  }
  // For a device already activated, 403 is recorded as a denial in the keychain before the error
  // is raised. Without a stored vault there is nothing to revoke, and the general status check
  // below refuses the answer.
  if (registered.status == 403 && stored) {
    write_item("denied:" + id, "revoked");
    revoke_known();
    throw account::error("Compte, invitation ou appareil refusé par la plateforme");
  }
  if (registered.status < 200 || registered.status > 299) throw account::error("Enregistrement de l’appareil impossible");
  nlohmann::json principal;
  try {
    principal = common::parse_json(registered.body);
  } catch (const common::ReadError& failure) {
    throw account::io_error(account::Failure::json, failure.what());
  }
  // 16. and 17.
  if (account::EPOCH.load() != epoch) throw account::error("Connexion annulée");
  validate_registered_identity(principal, device, stored);
  // 18. to 21.
  Vault vault;
  // The tokens can be moved now because the registration request was their last reader.
  vault.tokens = std::move(tokens);
  vault.principal = std::move(principal);
  vault.subject = claims.sub;
  vault.device = device;
  vault.device_proof = proof;
  // The organization chosen earlier survives a new sign-in; a first one starts without any.
  vault.organization = stored ? stored->organization : std::nullopt;
  vault.observed = account::wall_now();
  vault.access_expires = static_cast<std::int64_t>(claims.exp);
  vault.refresh_uncertain = false;
  const auto bytes = vault_bytes(vault);
  // The name before :: is looked up among namespaces and types only, so the local variable vault
  // does not hide the namespace.
  vault::Native native;
  // The keychain copy is written before the one in memory, so a failed write leaves the running
  // session with its earlier vault.
  vault::write_single(native, id, bytes.text());
  // Must come before the move below, which empties the local vault.
  nlohmann::json view = cloud::view(vault, config, false);
  {
    // The mutex covers only this swap and is not held during the network requests.
    std::lock_guard lock(central->vault().mutex);
    central->vault().vault = std::move(vault);
  }
  return view;
}

// No expected subject, so neither the forced login nor the publication check applies.
nlohmann::json login(shell::App& app) { return login_for_publication(app, std::nullopt); }

}  // namespace cloud::native

namespace cloud::device_label {

namespace {

constexpr std::size_t max_label = 100;

// Valid UTF-8 with every invalid sequence replaced by U+FFFD.
std::string replace_invalid(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The first byte gives the length; 0 marks a byte that cannot start a sequence.
    std::size_t length = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
    // Tested before the loop, which could otherwise read past the end of the text.
    bool good = length > 0 && i + length <= text.size();
    std::uint32_t point = length == 1 ? c : length == 2 ? (c & 0x1f) : length == 3 ? (c & 0x0f) : (c & 0x07);
    for (std::size_t k = 1; good && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      good = (next & 0xc0) == 0x80;
      point = (point << 6) | (next & 0x3f);
    }
    const std::array<std::uint32_t, 5> least{0, 0, 0x80, 0x800, 0x10000};
    good = good && point >= least[length] && point <= 0x10ffff && !(point >= 0xd800 && point <= 0xdfff);
    if (good) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // Only one byte is skipped, so a valid character after a broken start survives: E2 82 41
      // gives two replacement characters and then "A".
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

// Drops the control characters, both the one-byte ones and those from U+0080 to U+009F, and keeps
// the rest. It expects valid UTF-8. The middle dot of the label is C2 B7; its second byte lies
// above 9F, so it stays.
std::string bounded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) continue;
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      // Skips the second byte as well; left alone, it would be a stray continuation byte.
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// Makes a label of at most 100 bytes from any host name, even an empty or badly encoded one. The
// fixed text before the name takes 30 bytes, since each middle dot counts as two, which leaves 70
// for the name.
std::string label_for(std::string_view computer_name) {
  const std::string name(common::trim_unicode_whitespace(replace_invalid(computer_name)));
  const std::string device = name.empty() ? "Linux" : "Linux · " + name;
  std::string label = bounded("Corvantile Studio · " + device);
  if (label.size() > max_label) {
    // The cut moves back while it would fall on a continuation byte, so no character is split: if
    // a two-byte character spans bytes 99 and 100, the label ends at 99.
    std::size_t cut = max_label;
    while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xc0) == 0x80) --cut;
    label.resize(cut);
  }
  // Cutting or dropping characters can leave a blank at the end, hence a second trim.
  return std::string(common::trim_unicode_whitespace(label));
}

std::string device_label() {
  // The array starts as zeros and the call gets one byte less than its size, so even a truncated
  // name is terminated. A failed call gives an empty name, and the label then ends in plain
  // "Linux".
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  return label_for(name);
}

}  // namespace cloud::device_label
