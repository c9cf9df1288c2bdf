// The HTTP client of the central calls, built by Config::http on each call:
// never follows a redirect (a 3xx answer reaches the caller as it came),
// HTTPS only, 5 s to connect, 15 s for the whole request, the answer read up
// to a byte limit. libcurl stays inside http.cpp.
//
//   const net::HttpClient client = config.http();
//   const net::HttpAnswer answer = client.send({.method = "POST", .url = ..., .body = ...});
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace net {

struct HttpAnswer {
  long status = 0;
  std::string body;      // empty when the request streamed it
  std::string location;  // the Location header of a redirect, as sent
  /// The answer's header lines as name and value, the value trimmed of
  /// surrounding blanks, in the order they came.
  std::vector<std::pair<std::string, std::string>> headers;

  /// The first header of that name (compared without case), or none.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::size_t answer_limit = 130u << 20;  // bytes of answer body, unless streamed
  /// Sends none of libcurl's own headers but those HTTP needs (Host,
  /// Content-Length): no Accept, no Expect.
  bool only_given_headers = false;
  /// Streaming: when set, the body is handed to `on_chunk` piece by piece as
  /// it arrives instead of being kept, after `on_head` has seen the status
  /// and headers (called once, also for an empty body). An exception thrown
  /// by either ends the transfer and leaves send() as it was thrown.
  std::function<void(const HttpAnswer& head)> on_head;
  std::function<void(std::string_view chunk)> on_chunk;
  /// With a client that keeps its connections: whether the request may go on
  /// a kept connection. libcurl sends a request again by itself when the kept
  /// connection it went on turns out closed: a request that must never be
  /// sent twice takes a new one (kept after it all the same).
  bool reuse_connection = true;
};

/// No answer: refused before sending (a plain HTTP address), no connection,
/// a time-out, a cut connection or an answer past its limit.
/// How far a failed request came.
struct HttpStage {
  bool sent = false;           // a byte of the request left: false when no connection was made
  bool answered = false;       // a status line came back before the failure
  bool over = false;           // the body grew past the answer limit
  bool declared_over = false;  // the Content-Length announced more than the limit
};

/// Why a request failed, when it is one of these.
enum class HttpCause : std::uint8_t {
  other,
  time_limit,  // to connect, between data or in all
  connection,  // no connection: name, proxy, refusal or TLS handshake
};

class HttpFailure : public std::runtime_error {
 public:
  using Stage = HttpStage;
  explicit HttpFailure(const std::string& what, Stage stage = {}, HttpCause cause = HttpCause::other)
      : std::runtime_error(what), stage_(stage), cause_(cause) {}
  bool sent() const noexcept { return stage_.sent; }
  const Stage& stage() const noexcept { return stage_; }
  /// The cause was a time limit (to connect, between data or in all).
  bool timed_out() const noexcept { return cause_ == HttpCause::time_limit; }
  /// No connection could be made (a time limit excepted).
  bool connection_failed() const noexcept { return cause_ == HttpCause::connection; }

 private:
  Stage stage_;
  HttpCause cause_;
};

class HttpClient {
 public:
  struct Limits {
    bool https_only = true;
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds whole{15000};
    /// The longest wait between data, either way, in whole seconds; 0: none.
    std::chrono::seconds read{0};
    /// A PEM file of the one authority trusted instead of the system's (tests).
    std::string authority;
    /// Where host names connect instead (tests): libcurl's CONNECT_TO
    /// entries "host:port:connect-to-host:connect-to-port".
    std::vector<std::string> connect_to;
  };
  explicit HttpClient(Limits limits) : limits_(limits) {}

  /// Throws HttpFailure when no whole answer came.
  HttpAnswer send(const HttpRequest& request) const;

  const Limits& limits() const noexcept { return limits_; }

  /// From now on the requests of this client and of its copies keep their
  /// connections (when the server does; the five last ones) and TLS sessions
  /// for the next ones; they are closed with the last copy.
  void keep_connections();

 private:
  struct Connections;
  Limits limits_;
  std::shared_ptr<Connections> connections_;
};

}  // namespace net
