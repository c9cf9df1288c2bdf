/*
 * Builds the HTTP clients of the documentary service and sends JSON requests through them under
 * limits of time, size and attempts. send_json hands a fixed cap to send_json_within, which runs
 * each attempt through exchange on the blocking runtime. exchange sorts an attempt into a body, an
 * error worth retrying or a final error, and only the second leads to another attempt. bounded is
 * the simpler route: one send without retry, with the cap set on the request itself.
 */
#include "references/remote/transfer.hpp"

#include "domain/app_error.hpp"
#include "references/remote/refusals.hpp"
#include "shell/blocking.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <variant>

namespace references::remote::transfer {
namespace {

using domain::AppError;
using std::chrono::seconds;

struct Policy {
  seconds read;
  seconds whole;
};
constexpr Policy standard{seconds(20), seconds(180)};
constexpr Policy long_requests{seconds(210), seconds(240)};
constexpr Policy ocr{seconds(650), seconds(660)};

// A header value: tab, or a byte of 32 and above other than 127.
bool sendable(std::string_view value) {
  // The cast matters: as signed char, the UTF-8 bytes of é would be negative and pass for control
  // bytes.
  return std::ranges::none_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

Client make(const account::Service& config, const std::optional<std::string>& proof, Policy policy) {
  // A line break in the proof would end the header line, so such a value is refused before a
  // client exists.
  if (proof && !sendable(*proof))
    throw AppError::storage("Stockage documentaire indisponible : vérifiez l’espace disque et les permissions.");
  Client client{net::HttpClient({.https_only = !config.development,
                                   .connect = seconds(10),
                                   .whole = policy.whole,
                                   .read = policy.read,
                                   .authority = config.authority}),
                config.documentary,
                {{"User-Agent", std::string(user_agent)}, {"x-corvantile-reference-fields", "previousReference"}}};
  if (proof) client.headers.emplace_back("x-corvantile-device-proof", *proof);
  return client;
}

constexpr int json_attempts = 3;
constexpr std::chrono::milliseconds first_wait{300};
constexpr std::string_view too_large = "Réponse trop volumineuse.";

bool success(long status) { return status >= 200 && status <= 299; }
bool retried(long status) { return status == 429 || (status >= 500 && status <= 599); }

// Thrown from the stream to stop reading an answer whose status says enough.
struct EnoughRead {};

// What one attempt came to: the body, or an error that another attempt may
// mend, or one that ends the exchange.
struct Retry {
  // Wrapped so that the variant can tell a retryable error from a final one by type.
  AppError error;
};
using ExchangeOutcome = std::variant<std::string, Retry, AppError>;

ExchangeOutcome exchange(const Client& client, const std::string& method, const std::string& path,
                 const std::optional<std::string>& token, const std::optional<std::string>& body, std::size_t cap,
                 const CancelCheck& check) {
  net::HttpRequest request = transfer::request(client, method, path, token);
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = *body;
  }
  // Stays 0 until a head arrives, which is how the handlers below know that nothing was answered.
  long status = 0;
  std::string kept;
  request.on_head = [&](const net::HttpAnswer& head) {
    status = head.status;
    // Of the refusals only a 422 has its body read; a 404 or a 503 stops at the head.
    if (retried(status) || (!success(status) && status != 422)) throw EnoughRead{};
    if (success(status))
      if (const std::optional<std::uint64_t> declared = content_length(head)) {
        // The cap is tested before reserving, so a declared length cannot claim more memory than
        // the cap.
        if (*declared > cap) throw AppError::validation(std::string(too_large));
        kept.reserve(*declared);  // the body's room taken once
      }
  };
  request.on_chunk = [&](std::string_view chunk) {
    // `kept` holds at most refusal_read_cap bytes on entry, since passing it throws, so the count
    // cannot wrap.
    if (!success(status)) {
      // A refusal: one byte past what response_error reads says it went on.
      kept.append(chunk.substr(0, refusal_read_cap + 1 - kept.size()));
      if (kept.size() > refusal_read_cap) throw EnoughRead{};
      return;
    }
    if (check) check();
    if (kept.size() + chunk.size() > cap) throw AppError::validation(std::string(too_large));
    kept.append(chunk);
  };
  try {
    client.http.send(request);
  } catch (const EnoughRead&) {
  } catch (const AppError& error) {
    // Errors thrown by the callbacks, such as the size limit, are final and not retried.
    return error;
  } catch (const net::HttpFailure& failure) {
    // Without a head the attempt may be repeated; a success cut short is final; a refusal cut
    // short falls through to be judged by its status.
    if (status == 0) return Retry{transport_error(failure)};
    if (success(status)) return AppError::validation("Connexion interrompue.");
  }
  if (retried(status)) return Retry{http_error(status)};
  if (!success(status)) return response_error(status, path, kept);
  return kept;
}

}  // namespace

Client client_with_policy(const account::Service& config, const std::optional<std::string>& proof, bool long_request) {
  return make(config, proof, long_request ? long_requests : standard);
}

Client ocr_client_with_proof(const account::Service& config, const std::optional<std::string>& proof) {
  return make(config, proof, ocr);
}

net::HttpRequest request(const Client& client, std::string_view method, std::string_view path,
                           const std::optional<std::string>& token) {
  net::HttpRequest built;
  built.method = std::string(method);
  built.url = client.origin + std::string(path);
  built.headers = client.headers;
  // Asks for an uncompressed body, so the declared length and the bytes counted against a cap
  // describe the same content.
  built.headers.emplace_back("Accept-Encoding", "identity");
  if (token) built.headers.emplace_back("Authorization", "Bearer " + *token);
  return built;
}

net::HttpAnswer bounded(const Client& client, net::HttpRequest request, std::size_t cap) {
  request.answer_limit = cap;
  try {
    return client.http.send(request);
  } catch (const net::HttpFailure& failure) {
    // Size is tested before `answered`, as an oversized answer has its own message. Without any
    // answer the HttpFailure itself is rethrown, so callers may meet both types.
    if (failure.stage().over || failure.stage().declared_over)
      throw AppError::validation("Réponse trop volumineuse.");
    if (failure.stage().answered) throw AppError::validation("Connexion interrompue.");
    throw;
  }
}

std::optional<std::uint64_t> content_length(const net::HttpAnswer& head) {
  const std::optional<std::string_view> text = head.header("Content-Length");
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole value must be a number: 1234 reads as 1234, while 12ab, -1 or a number beyond 64
  // bits counts as undeclared.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

asio::awaitable<std::string> send_json_within(shell::Runtime& runtime, const Client& client, std::string method,
                                              std::string path, std::optional<std::string> token,
                                              std::optional<std::string> body, std::size_t cap, CancelCheck check) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::optional<AppError> last;
  for (int attempt = 0; attempt < json_attempts; ++attempt) {
    if (attempt > 0) {
      // Waits 300 ms before the second attempt and 600 ms before the third, without blocking a
      // thread.
      timer.expires_after(first_wait * (1 << (attempt - 1)));
      co_await timer.async_wait(asio::use_awaitable);
    }
    if (check) check();
    // Capturing by reference holds because the coroutine stays suspended, its parameters and
    // locals alive, until the exchange returns.
    ExchangeOutcome outcome = co_await shell::blocking(
        runtime, [&] { return exchange(client, method, path, token, body, cap, check); });
    if (std::string* answer = std::get_if<std::string>(&outcome)) co_return std::move(*answer);
    if (AppError* final_error = std::get_if<AppError>(&outcome)) throw std::move(*final_error);
    last = std::move(std::get<Retry>(outcome).error);
  }
  // Reached only after three retryable outcomes, so `last` holds the third one's error.
  throw std::move(*last);
}

asio::awaitable<std::string> send_json(shell::Runtime& runtime, const Client& client, std::string method,
                                       std::string path, std::optional<std::string> token,
                                       std::optional<std::string> body, CancelCheck check) {
  co_return co_await send_json_within(runtime, client, std::move(method), std::move(path), std::move(token),
                                      std::move(body), json_answer_cap, std::move(check));
}

}  // namespace references::remote::transfer
