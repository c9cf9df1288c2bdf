/*
 * Sends one query to the documentary service and returns the verified answer. The local checks
 * come before any network exchange, and the session epoch read ahead of the connection is compared
 * once the answer has been checked.
 */
#include "procedure_cache/demand/remote_search.hpp"

#include "account/guard.hpp"
#include "common/json.hpp"
#include "procedure_cache/demand/fetch.hpp"
#include "procedure_cache/demand/search_answer.hpp"
#include "procedure_cache/key.hpp"
#include "procedure_cache/purged_sources.hpp"
#include "procedure_cache/search.hpp"

namespace procedure_cache::demand {
namespace {

std::string search_request(const std::string& query) {
  return common::write_json({{"generate", true}, {"query", query}});
}

/// The documentary key; one that does not parse is invalid().
common::VerifyingKey verifying_key() {
  // Any failure to load the key is turned into the same refusal as a bad answer.
  try {
    return procedure_cache::key();
  } catch (const domain::AppError&) {
    throw invalid();
  }
}

}  // namespace

asio::awaitable<nlohmann::json> remote_search(shell::App& app, std::string query) {
  if (query.size() > procedure_cache::max_query_bytes) throw invalid();
  // Called for its refusal alone; the user id is dropped.
  identity(app);
  // Read before connecting, so a session change during the token request is caught as well.
  const std::uint64_t epoch = account::EPOCH.load();
  const Connection connection = co_await connect(app, Policy::long_request);
  const std::string body = co_await references::remote::transfer::send_json(
      app.runtime(), connection.client, "POST", "/procedures/search", connection.token,
      search_request(query), {});
  nlohmann::json payload = search_answer(body, query, verifying_key());
  if (account::EPOCH.load() != epoch) throw invalid();
  co_return payload;
}

}  // namespace procedure_cache::demand
