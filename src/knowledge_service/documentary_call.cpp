/*
 * Sends one HTTP request and turns the outcome into a Reply or a CallFailure. Two callbacks decide
 * as the answer arrives: the status settles whether a body is read, and each chunk is measured
 * against the cap before it is appended. Both stop the transfer by throwing private types, caught
 * around send.
 */
#include "knowledge_service/documentary_call.hpp"

#include "cloud/access.hpp"
#include "net/http.hpp"
#include "references/remote/transfer.hpp"
#include "shell/app.hpp"
#include "shell/blocking.hpp"

#include <string_view>

namespace knowledge_service {
namespace {

struct TooLarge {};
struct Unread {};

}  // namespace

Reply call(const cloud::Config& config, const std::string& token, const std::string& proof, const Exchange& exchange) {
  const net::HttpClient client({.https_only = !config.development,
                                  .connect = exchange.connect,
                                  .whole = exchange.whole,
                                  .authority = config.authority});
  net::HttpRequest request;
  request.method = exchange.method;
  request.url = config.documentary + exchange.path;
  request.headers = {{"Accept-Encoding", "identity"}, {"Authorization", "Bearer " + token}};
  if (!proof.empty()) request.headers.emplace_back("x-corvantile-device-proof", proof);
  if (exchange.body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = *exchange.body;
  }
  Reply reply;
  request.on_head = [&](const net::HttpAnswer& head) {
    // Stored before anything is thrown, so a skipped body still returns its status.
    reply.status = head.status;
    const bool read = (head.status >= 200 && head.status <= 299) ||
                      (exchange.read_redirects && head.status >= 300 && head.status <= 399);
    if (!read || !exchange.read_body) throw Unread{};
    if (const std::optional<std::uint64_t> length = references::remote::transfer::content_length(head); length && *length > exchange.cap)
      throw TooLarge{};
  };
  request.on_chunk = [&](std::string_view chunk) {
    // The subtraction cannot wrap, since the body never outgrows the cap. With a cap of 10 and 8
    // bytes held, a chunk of 2 fits and one of 3 throws.
    if (chunk.size() > exchange.cap - reply.body.size()) throw TooLarge{};
    reply.body.append(chunk);
  };
  try {
    client.send(request);
  } catch (const Unread&) {
  } catch (const TooLarge&) {
    throw CallFailure{Failure::too_large};
  } catch (const net::HttpFailure&) {
    // The status stays 0 until a head arrives, which tells a failed sending from a broken body.
    throw CallFailure{reply.status == 0 ? Failure::sending : Failure::reading};
  }
  return reply;
}

asio::awaitable<Reply> call_on_pool(shell::App& app, const std::pair<std::string, std::string>& access,
                                    const Exchange& exchange) {
  co_return co_await shell::blocking(app.runtime(), [&app, &access, &exchange] {
    return call(cloud::central(app).config(), access.first, access.second, exchange);
  });
}

}  // namespace knowledge_service
