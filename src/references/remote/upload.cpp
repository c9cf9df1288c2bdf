#include "references/remote/upload.hpp"

#include "domain/app_error.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/publication_answers.hpp"
#include "references/remote/refusals.hpp"
#include "references/remote/staging.hpp"
#include "shell/blocking.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <variant>

namespace references::remote::transfer {
namespace {

using domain::AppError;

constexpr int transport_attempts = 3;
// What is read of an answer: a refusal's first bytes, and one offset answer
// too long is still decoded, to be refused as such.
constexpr std::size_t answer_read_cap = std::max<std::size_t>(offset_answer_cap, refusal_read_cap);

// A chunk's fate: the acknowledged offset, or no answer at all.
struct NoAnswer {};
using ChunkOutcome = std::variant<std::uint64_t, NoAnswer>;

ChunkOutcome send_chunk(const Client& client, const std::string& path, const std::optional<std::string>& token,
                        std::string_view chunk, std::uint64_t offset) {
  net::HttpRequest put = request(client, "PUT", path + "?offset=" + std::to_string(offset), token);
  put.headers.emplace_back("Content-Type", "application/octet-stream");
  // Never sent again behind our back: a chunk cut off is the service's offset to ask.
  put.reuse_connection = false;
  put.body = std::string(chunk);
  net::HttpAnswer answer;
  try {
    answer = bounded(client, std::move(put), answer_read_cap);
  } catch (const net::HttpFailure&) {
    return NoAnswer{};
  }
  if (answer.status < 200 || answer.status > 299) throw response_error(answer.status, path, answer.body);
  return offset_answer(answer.body);
}

}  // namespace

asio::awaitable<void> upload(shell::Runtime& runtime, const Client& shared, std::optional<std::string> token,
                             std::string operation_id, std::filesystem::path root, reference_protocol::File file) {
  // Each offset request goes on the connection of the chunk before it.
  Client client = shared;
  client.http.keep_connections();
  const std::filesystem::path object = root / "reference-objects" / (file.sha256 + ".pdf");
  std::optional<std::vector<std::uint8_t>> read;
  try {
    read = co_await shell::blocking(runtime, [&] { return verified_object(object, file, true); });
  } catch (const AppError&) {
    throw;
  } catch (...) {
    throw internal();
  }
  if (!read) throw invalid("Objet local à publier corrompu.");
  // Only the bytes checked above are sent.
  const std::string_view bytes(reinterpret_cast<const char*>(read->data()), read->size());
  const std::uint64_t base = progress_done();
  const std::string path = "/api/publications/" + operation_id + "/objects/" + file.sha256;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  int failures = 0;
  for (;;) {
    cancelled();
    const std::string answer = co_await send_json_within(runtime, client, "GET", path, token, std::nullopt,
                                                         answer_read_cap, {});
    const std::uint64_t offset = offset_answer(answer);
    if (offset > bytes.size()) throw invalid("Reprise serveur incohérente.");
    progress_offset(base, offset);
    if (offset == bytes.size()) co_return;
    const std::uint64_t length = std::min<std::uint64_t>(bytes.size() - offset, upload_chunk);
    const std::string_view chunk = bytes.substr(offset, length);
    const ChunkOutcome outcome =
        co_await shell::blocking(runtime, [&] { return send_chunk(client, path, token, chunk, offset); });
    if (std::holds_alternative<NoAnswer>(outcome)) {
      if (++failures >= transport_attempts) throw invalid("Envoi interrompu : réessayez la même publication.");
      timer.expires_after(upload_retry_wait);
      co_await timer.async_wait(asio::use_awaitable);
      continue;
    }
    const std::uint64_t acknowledged = std::get<std::uint64_t>(outcome);
    if (acknowledged != offset + length) throw invalid("Accusé de réception incohérent.");
    progress_offset(base, acknowledged);
    failures = 0;
  }
}

}  // namespace references::remote::transfer
