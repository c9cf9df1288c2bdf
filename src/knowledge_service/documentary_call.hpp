// One exchange with the documentary service on behalf of the signed-in
// account: a fresh client that follows no redirect and speaks HTTPS only
// outside development, the bearer token and the device proof, and the answer
// read piece by piece under a byte cap. call blocks on the network: never
// call it with the store held.
//
//   const Exchange exchange{.method = "GET", .path = "/knowledge.json", .cap = cap};
//   const Reply reply = co_await call_on_pool(app, cloud::access_token(app), exchange);
//   // CallFailure{Failure::too_large} past the cap
#pragma once

#include "cloud/cloud.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace shell {
class App;
}

namespace knowledge_service {

struct Exchange {
  std::string method = "GET";
  std::string path;
  std::optional<std::string> body;  // sent as application/json when given
  std::size_t cap = 0;              // bytes of answer body kept; one more is too_large
  /// Whether the body of a redirect (300 to 399) is read like a success's;
  /// the body of any other status outside 200 to 299 comes back empty.
  bool read_redirects = false;
  /// False when only the status matters: no body is read at all.
  bool read_body = true;
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds whole{30000};
};

struct Reply {
  long status = 0;
  std::string body;
};

enum class Failure : std::uint8_t {
  sending,    // no answer: no connection, a time-out before the status, a refused address
  too_large,  // the body, announced or read, went past the cap
  reading,    // the body broke off after the status
};

struct CallFailure {
  Failure failure;
};

/// Any status comes back with its body; throws CallFailure otherwise.
Reply call(const cloud::Config& config, const std::string& token, const std::string& proof, const Exchange& exchange);

/// call() on the runtime's blocking pool with the central configuration of
/// `app` and `access` (bearer token, device proof); `exchange` must outlive it.
asio::awaitable<Reply> call_on_pool(shell::App& app, const std::pair<std::string, std::string>& access,
                                    const Exchange& exchange);

}  // namespace knowledge_service
