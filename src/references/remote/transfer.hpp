// The documentary service's transfer client: the clients of its three
// time-limit policies, the request to the service's origin
// (cloud::Config::documentary) and the bounded reading of an answer.
//
//   const auto client = references::remote::transfer::client_with_policy(config, proof, true);
//   cloud::HttpRequest request = references::remote::transfer::request(client, "POST", "/v1/cahier-vt/ocr", token);
//   request.body = ...;
//   const cloud::HttpAnswer answer = references::remote::transfer::bounded(client, std::move(request), 16u << 20);
//
// bounded blocks on the network: never call it with the store held.
#pragma once

#include "cloud/cloud.hpp"
#include "cloud/http.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace references::remote::transfer {

inline constexpr std::string_view user_agent = "Corvantile-Studio-References/2";

struct Client {
  cloud::HttpClient http;
  std::string origin;
  std::vector<std::pair<std::string, std::string>> headers;
};

/// The client of the documentary service: user agent, the reference fields
/// header, the device proof when given, no redirect, HTTPS only outside
/// development. 10 s to connect; 20 s between data and 180 s in all, or
/// 210 s and 240 s for a long request. Storage when the proof holds a
/// control character other than tab.
Client client_with_policy(const cloud::Config& config, const std::optional<std::string>& proof, bool long_request);

/// The same client with the OCR policy: 650 s between data, 660 s in all.
Client ocr_client_with_proof(const cloud::Config& config, const std::optional<std::string>& proof);

/// A request to the service's origin followed by `path`, "Accept-Encoding:
/// identity" and the bearer token when given.
cloud::HttpRequest request(const Client& client, std::string_view method, std::string_view path,
                           const std::optional<std::string>& token);

/// Sends `request` with its answer's body bounded to `cap` bytes (a body of
/// exactly `cap` is kept). A body past the cap, announced or read, gives
/// Validation "Réponse trop volumineuse."; a body that breaks off after the
/// status line, the read time-out included, Validation "Connexion
/// interrompue.". No answer at all rethrows the cloud::HttpFailure, for the
/// caller's own message. Any status comes back: the caller tests it.
cloud::HttpAnswer bounded(const Client& client, cloud::HttpRequest request, std::size_t cap);

}  // namespace references::remote::transfer
