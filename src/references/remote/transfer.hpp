// The documentary service's transfer client: the clients of its three
// time-limit policies, the request to the service's origin
// (account::Service::documentary), the bounded reading of an answer and the JSON
// exchange with its retries.
//
//   const auto client = references::remote::transfer::client_with_policy(config, proof, true);
//   net::HttpRequest request = references::remote::transfer::request(client, "POST", "/v1/cahier-vt/ocr", token);
//   request.body = ...;
//   const net::HttpAnswer answer = references::remote::transfer::bounded(client, std::move(request), 16u << 20);
//
//   const std::string body = co_await transfer::send_json(app.runtime(), client, "GET", "/library.json", token,
//                                                         std::nullopt, references::remote::cancelled);
//
// bounded blocks on the network: never call it with the store held.
#pragma once

#include "account/central.hpp"
#include "net/http.hpp"
#include "shell/runtime.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace references::remote::transfer {

inline constexpr std::string_view user_agent = "Corvantile-Studio-References/2";

/// The answer cap of send_json: 8 MiB in Base64 and 1 KiB more.
inline constexpr std::size_t json_answer_cap = 11'185'834;

/// Throws to stop the work. Work holding the documentary slot passes
/// references::remote::cancelled; other work passes none and is never
/// stopped by a cancel request.
using CancelCheck = std::function<void()>;

struct Client {
  net::HttpClient http;
  std::string origin;
  std::vector<std::pair<std::string, std::string>> headers;
};

/// The client of the documentary service: user agent, the reference fields
/// header, the device proof when given, no redirect, HTTPS only outside
/// development. 10 s to connect; 20 s between data and 180 s in all, or
/// 210 s and 240 s for a long request. Storage when the proof holds a
/// control character other than tab.
Client client_with_policy(const account::Service& config, const std::optional<std::string>& proof, bool long_request);

/// The same client with the OCR policy: 650 s between data, 660 s in all.
Client ocr_client_with_proof(const account::Service& config, const std::optional<std::string>& proof);

/// A request to the service's origin followed by `path`, "Accept-Encoding:
/// identity" and the bearer token when given.
net::HttpRequest request(const Client& client, std::string_view method, std::string_view path,
                           const std::optional<std::string>& token);

/// Sends `request` with its answer's body bounded to `cap` bytes (a body of
/// exactly `cap` is kept). A body past the cap, announced or read, gives
/// Validation "Réponse trop volumineuse."; a body that breaks off after the
/// status line, the read time-out included, Validation "Connexion
/// interrompue.". No answer at all rethrows the net::HttpFailure, for the
/// caller's own message. Any status comes back: the caller tests it.
net::HttpAnswer bounded(const Client& client, net::HttpRequest request, std::size_t cap);

/// The answer's Content-Length when it is a plain decimal count, else none.
std::optional<std::uint64_t> content_length(const net::HttpAnswer& head);

/// Sends a JSON request (the body, when given, as "application/json") and
/// answers the success's body, at most `cap` bytes. A failure before any
/// answer, 429 and 5xx (dropped unread) are tried again after 300 ms, then
/// 600 ms: three attempts in all, the last one's error returned. Any other
/// answer ends the exchange: a refusal through response_error, a body past
/// the cap "Réponse trop volumineuse.", a body that breaks off "Connexion
/// interrompue.". `check` runs before each attempt and at each chunk of the
/// body. Each attempt runs on the runtime's blocking pool; the waits block
/// no thread. `client` must outlive the exchange.
asio::awaitable<std::string> send_json_within(shell::Runtime& runtime, const Client& client, std::string method,
                                              std::string path, std::optional<std::string> token,
                                              std::optional<std::string> body, std::size_t cap, CancelCheck check);

/// send_json_within with json_answer_cap.
asio::awaitable<std::string> send_json(shell::Runtime& runtime, const Client& client, std::string method,
                                       std::string path, std::optional<std::string> token,
                                       std::optional<std::string> body, CancelCheck check);

}  // namespace references::remote::transfer
