#include "knowledge_service/documentary_call.hpp"

#include "cloud/http.hpp"

#include <charconv>
#include <string_view>

namespace commands::knowledge {
namespace {

struct TooLarge {};
struct Unread {};

std::optional<std::uint64_t> declared_length(const cloud::HttpAnswer& head) {
  const std::optional<std::string_view> text = head.header("Content-Length");
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

}  // namespace

Reply call(const cloud::Config& config, const std::string& token, const std::string& proof, const Exchange& exchange) {
  const cloud::HttpClient client({.https_only = !config.development,
                                  .connect = exchange.connect,
                                  .whole = exchange.whole,
                                  .authority = config.authority});
  cloud::HttpRequest request;
  request.method = exchange.method;
  request.url = config.documentary + exchange.path;
  request.headers = {{"Accept-Encoding", "identity"}, {"Authorization", "Bearer " + token}};
  if (!proof.empty()) request.headers.emplace_back("x-corvantile-device-proof", proof);
  if (exchange.body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = *exchange.body;
  }
  Reply reply;
  request.on_head = [&](const cloud::HttpAnswer& head) {
    reply.status = head.status;
    const bool read = (head.status >= 200 && head.status <= 299) ||
                      (exchange.read_redirects && head.status >= 300 && head.status <= 399);
    if (!read || !exchange.read_body) throw Unread{};
    if (const std::optional<std::uint64_t> length = declared_length(head); length && *length > exchange.cap)
      throw TooLarge{};
  };
  request.on_chunk = [&](std::string_view chunk) {
    if (chunk.size() > exchange.cap - reply.body.size()) throw TooLarge{};
    reply.body.append(chunk);
  };
  try {
    client.send(request);
  } catch (const Unread&) {
  } catch (const TooLarge&) {
    throw CallFailure{Failure::too_large};
  } catch (const cloud::HttpFailure&) {
    throw CallFailure{reply.status == 0 ? Failure::sending : Failure::reading};
  }
  return reply;
}

}  // namespace commands::knowledge
