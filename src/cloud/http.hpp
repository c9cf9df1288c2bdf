// The HTTP client of the central calls, built by Config::http on each call:
// never follows a redirect (a 3xx answer reaches the caller as it came),
// HTTPS only, 5 s to connect, 15 s for the whole request, the answer read up
// to a byte limit. libcurl stays inside http.cpp.
//
//   const cloud::HttpClient client = config.http();
//   const cloud::HttpAnswer answer = client.send({.method = "POST", .url = ..., .body = ...});
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cloud {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::size_t answer_limit = 130u << 20;  // bytes of answer body
};

struct HttpAnswer {
  long status = 0;
  std::string body;
  std::string location;  // the Location header of a redirect, as sent
};

/// No answer: refused before sending (a plain HTTP address), no connection,
/// a time-out, a cut connection or an answer past its limit.
class HttpFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HttpClient {
 public:
  struct Limits {
    bool https_only = true;
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds whole{15000};
  };
  explicit HttpClient(Limits limits) : limits_(limits) {}

  /// Throws HttpFailure when no whole answer came.
  HttpAnswer send(const HttpRequest& request) const;

  const Limits& limits() const noexcept { return limits_; }

 private:
  Limits limits_;
};

}  // namespace cloud
