#include "cloud/oidc.hpp"

#include "net/curl_url.hpp"
#include "account/guard_state.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace cloud {

namespace token = identity_protocol::token;

struct Oidc::Keys {
  std::mutex mutex;  // held across the key-set request: one fetch at a time
  std::optional<std::pair<std::chrono::steady_clock::time_point, std::vector<token::Jwk>>> cached;
};

namespace {

constexpr auto fresh_for = std::chrono::seconds(60);

[[noreturn]] void refuse(std::string_view text) { throw OidcRefusal(text); }

// The URL part, or empty when it is absent.
std::string url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

bool loopback_host(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

std::int64_t now() { return account::wall_now(); }

}  // namespace

Oidc::Oidc(Oidc&&) noexcept = default;
Oidc& Oidc::operator=(Oidc&&) noexcept = default;
Oidc::~Oidc() = default;

Oidc Oidc::with_client(std::string issuer, std::string audience, std::vector<std::string> client_ids,
                       bool development, net::HttpClient::Limits limits) {
  const net::Url url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, issuer.c_str(), 0) != CURLUE_OK) refuse("OIDC issuer invalid");
  const std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
  const std::string host = url_part(url.get(), CURLUPART_HOST);
  const bool secure = scheme == "https";
  if (!secure && !(development && scheme == "http" && loopback_host(host))) refuse("OIDC configuration refused");
  if (!url_part(url.get(), CURLUPART_QUERY).empty() || !url_part(url.get(), CURLUPART_FRAGMENT).empty() ||
      !url_part(url.get(), CURLUPART_USER).empty() || !url_part(url.get(), CURLUPART_PASSWORD).empty() ||
      issuer.find('?') != std::string::npos || issuer.find('#') != std::string::npos)
    refuse("OIDC configuration refused");
  if (audience.empty() || client_ids.empty()) refuse("OIDC configuration refused");
  limits.connect = std::chrono::seconds(5);
  limits.whole = std::chrono::seconds(10);
  limits.https_only = secure;
  Oidc oidc;
  oidc.issuer_ = std::move(issuer);
  oidc.audience_ = std::move(audience);
  oidc.client_ids_ = std::move(client_ids);
  oidc.key_client_ = net::HttpClient(limits);
  oidc.keys_ = std::make_unique<Keys>();
  return oidc;
}

token::DecodingKey Oidc::signing_key(const std::string& kid) {
  std::unique_lock lock(keys_->mutex);
  const auto instant = account::monotonic_now();
  if (!keys_->cached || instant - keys_->cached->first > fresh_for) {
    net::HttpAnswer answer;
    try {
      answer = key_client_.send({.method = "GET",
                                 .url = issuer_ + "/protocol/openid-connect/certs",
                                 .headers = {},
                                 .body = {},
                                 .answer_limit = token::max_key_set});
    } catch (const net::HttpFailure& failure) {
      const auto& stage = failure.stage();
      if (stage.declared_over) refuse("JWKS refused");
      if (stage.over) refuse("JWKS too large");
      if (stage.answered) refuse("JWKS incomplete");
      refuse("Identity provider unavailable");
    }
    if (answer.status < 200 || answer.status > 299) refuse("JWKS refused");
    auto keys = token::read_key_set(answer.body);
    if (!keys) refuse("Invalid JWKS");
    if (keys->size() > token::max_keys) refuse("Too many keys");
    keys_->cached.emplace(account::monotonic_now(), std::move(*keys));
  }
  const auto& keys = keys_->cached->second;
  const auto found = std::find_if(keys.begin(), keys.end(), [&](const token::Jwk& jwk) { return jwk.kid == kid; });
  if (found == keys.end()) refuse("Unknown signing key");
  auto key = token::decoding_key(*found);
  if (!key) refuse("Invalid signing key");
  return *key;
}

Claims Oidc::verify(std::string_view text) {
  if (text.size() > token::max_token) refuse("Access token too large");
  const auto header = token::read_header(text);
  if (!header) refuse("Invalid access token");
  if (header->alg != "RS256") refuse("Algorithm refused");
  if (!header->kid) refuse("Missing key id");
  const auto key = signing_key(*header->kid);
  const std::int64_t at = now();
  auto claims = token::validate_access(text, key, issuer_, audience_, at);
  if (!claims) refuse("Access token refused");
  const bool known_client = std::find(client_ids_.begin(), client_ids_.end(), claims->azp) != client_ids_.end();
  if (claims->typ != "Bearer" || !known_client || claims->sid.empty() || claims->sub.empty() ||
      claims->iat > static_cast<std::uint64_t>(at) + 30 || claims->exp <= claims->iat)
    refuse("Access token context refused");
  return *claims;
}

IdClaims Oidc::verify_identity(std::string_view text, std::string_view client_id, std::string_view nonce,
                               std::string_view expected_subject) {
  if (std::find(client_ids_.begin(), client_ids_.end(), client_id) == client_ids_.end() ||
      text.size() > token::max_token)
    refuse("Identity context refused");
  const auto header = token::read_header(text);
  if (!header) refuse("Invalid identity token");
  if (header->alg != "RS256") refuse("Identity algorithm refused");
  if (!header->kid) refuse("Identity key missing");
  std::optional<token::DecodingKey> key;
  {
    std::lock_guard lock(keys_->mutex);
    if (!keys_->cached) refuse("Identity key unavailable");
    const auto& keys = keys_->cached->second;
    const auto found =
        std::find_if(keys.begin(), keys.end(), [&](const token::Jwk& jwk) { return jwk.kid == header->kid; });
    if (found == keys.end()) refuse("Identity key unavailable");
    key = token::decoding_key(*found);
    if (!key) refuse("Identity key invalid");
  }
  const std::int64_t at = now();
  auto claims = token::validate_identity(text, *key, issuer_, client_id, at);
  if (!claims) refuse("Identity token refused");
  if (claims->nonce != nonce || claims->sub != expected_subject || claims->iat > static_cast<std::uint64_t>(at) + 30)
    refuse("Identity binding refused");
  return *claims;
}

}  // namespace cloud
