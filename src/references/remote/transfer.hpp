// The documentary service's transfer client, as far as the page OCR needs
// it: the client with its headers and time-outs, the request to the
// service's origin (cloud::Config::documentary) and the bounded reading of
// an answer's body.
//
//   const auto client = references::remote::transfer::client_with_policy(config, proof, true);
//   cloud::HttpRequest request = references::remote::transfer::request(client, "POST", "/v1/cahier-vt/ocr", token);
//   request.body = ...;
//   const cloud::HttpAnswer answer = references::remote::transfer::send(client, request, 16u << 20);
//
// send blocks on the network: never call it with the store held.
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
/// development; 10 s to connect, 240 s for a long request and 180 s
/// otherwise. Storage when the proof holds a control character.
Client client_with_policy(const cloud::Config& config, const std::optional<std::string>& proof, bool long_request);

/// A request to the service's origin followed by `path`, "Accept-Encoding:
/// identity" and the bearer token when given.
cloud::HttpRequest request(const Client& client, std::string_view method, std::string_view path,
                           const std::optional<std::string>& token);

/// Sends `request` with its answer's body bounded to `cap` bytes. A body past
/// the cap, announced or read, gives Validation "Réponse trop volumineuse.";
/// a body that breaks off after the status line, Validation "Connexion
/// interrompue.". No answer at all rethrows the cloud::HttpFailure.
cloud::HttpAnswer send(const Client& client, cloud::HttpRequest request, std::size_t cap);

}  // namespace references::remote::transfer
