// The OpenID Connect client of one issuer: checks the provider's access
// tokens (verify) and ID tokens (verify_identity) with RS256 only, against
// the key set it fetches from issuer + "/protocol/openid-connect/certs" and
// keeps for 60 s. Built by Config::verifier for each operation, so the key
// cache lives as long as that operation:
//
//   cloud::Oidc oidc = config.verifier();             // AppError Session on a bad issuer
//   cloud::Claims claims = oidc.verify(access_token); // throws cloud::OidcRefusal
//
// Every refusal is one fixed English text (OidcRefusal::message). The key
// set is bounded by its declared length and while it streams in (262,144
// bytes) and at 32 keys; a token at 16,384 bytes before any decoding.
#pragma once

#include "net/http.hpp"

#include "identity_protocol/token.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cloud {

using Claims = identity_protocol::token::Claims;
using IdClaims = identity_protocol::token::IdClaims;

class OidcRefusal : public std::exception {
 public:
  explicit OidcRefusal(std::string_view message) : message_(message) {}
  std::string_view message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.data(); }

 private:
  std::string_view message_;  // always a static text
};

class Oidc {
 public:
  /// Refuses with "OIDC issuer invalid", "OIDC configuration refused" or
  /// "OIDC client unavailable". `limits` is completed: 5 s to connect, 10 s
  /// in all, and plain HTTP only for a loopback issuer in development.
  static Oidc with_client(std::string issuer, std::string audience, std::vector<std::string> client_ids,
                          bool development, net::HttpClient::Limits limits);

  Oidc(Oidc&&) noexcept;
  Oidc& operator=(Oidc&&) noexcept;
  ~Oidc();

  /// The access token's claims; may fetch the key set once.
  Claims verify(std::string_view token);
  /// The ID token's claims, with the key set cached by an earlier verify only.
  IdClaims verify_identity(std::string_view token, std::string_view client_id, std::string_view nonce,
                           std::string_view expected_subject);

  const std::string& issuer() const noexcept { return issuer_; }

 private:
  Oidc() = default;
  identity_protocol::token::DecodingKey signing_key(const std::string& kid);

  struct Keys;
  std::string issuer_;
  std::string audience_;
  std::vector<std::string> client_ids_;
  net::HttpClient key_client_{net::HttpClient::Limits{}};
  std::unique_ptr<Keys> keys_;
};

}  // namespace cloud
