// The document assistant through the documentary service: zorvin_explain
// (a question answered, shown only when every citation designates one of the
// passages that came with it) and zorvin_search (the passages of a question,
// each with a valid library proof), zorvin_report (a user's report on an
// assertion) and zorvin_cancel (stops a running explanation). The arguments
// are checked first; the store is taken only for the rights check before the
// request and for the session check after it.
#include "knowledge_service/documentary_call.hpp"
#include "zorvin/answers.hpp"

#include "cloud/access.hpp"
#include "account/guard.hpp"
#include "doors/gate.hpp"
#include "domain/log.hpp"
#include "shell/blocking.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <common/json.hpp>
#include <common/text.hpp>
#include <reference_protocol/fields.hpp>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <optional>
#include <string>

namespace commands::zorvin {
using namespace ::zorvin;
namespace {

using domain::AppError;
using Clock = std::chrono::steady_clock;

// 2 × 1,048,576 bytes, the cap on the reply. Going over it comes back as the too_large failure,
// which has its own message.
constexpr std::size_t explain_cap = 2'097'152;
constexpr std::size_t search_cap = 2'097'152;
// Counted in bytes, not characters: "é" takes two in UTF-8, so 1,000 of them fill the report.
constexpr std::size_t report_cap = 2000;
constexpr const char* log_target = "corvantile_studio_lib::commands::zorvin";

shell::AppState& app_state(shell::App& app) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  return *state;
}

// Measured on the steady clock, so a change of the system time during a request cannot distort or
// reverse a duration.
std::int64_t ms_since(Clock::time_point from) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
}

// Writes the record when the log takes the information level.
template <class Record>
void log_timings(Record&& record) {
  const auto logger = domain::logger(log_target);
  // The record is a callable, called only after the level test, so no JSON is built when the level
  // is off.
  if (logger->should_log(spdlog::level::info)) logger->info("{}", common::write_json(record()));
}

// The discussion, or the empty one, once it and the query passed their checks.
::knowledge::discussion::Discussion checked_context(std::string_view query,
                                                    std::optional<::knowledge::discussion::Discussion> discussion) {
  ::knowledge::discussion::Discussion context = discussion.value_or(::knowledge::discussion::Discussion{});
  // The discussion is validated on its own before the query is resolved against it. An absent
  // discussion goes through the same checks as an empty one.
  if (auto checked = context.validate(); !checked) throw AppError::validation(std::string(checked.error().text()));
  // The resolved value is dropped; only its error matters here. The request bodies are built from
  // the query and the context as they came.
  if (auto resolved = ::knowledge::discussion::resolve(query, context); !resolved)
    throw AppError::validation(std::string(resolved.error().text()));
  return context;
}

// Who asks: the user holding the right "knowledge" and the session counter,
// read before the request and compared after it.
struct Asker {
  std::string user;
  std::uint64_t epoch = 0;
};

Asker asker(shell::AppState& state) {
  // The counter is read before the user, and the order matters. If the session changes between the
  // two reads, the old counter is kept and same_asker refuses later; read afterwards, the new
  // counter would hide the change.
  Asker asking{"", account::EPOCH.load()};
  asking.user =
      doors::locked(state, [](shell::Store& store) { return security::require_documentary(store, "knowledge").id; });
  return asking;
}

bool same_asker(shell::Store& store, const Asker& asking) {
  // Asks for the right again instead of trusting the first check, since minutes may pass during a
  // request. The counter is compared too, so the same user under a changed session is refused.
  return security::require_documentary(store, "knowledge").id == asking.user && account::EPOCH.load() == asking.epoch;
}

asio::awaitable<nlohmann::json> zorvin_explain(shell::App& app, std::string query, std::optional<std::string> request_id,
                                               std::optional<::knowledge::discussion::Discussion> discussion,
                                               std::optional<bool> sources_only) {
  // Throws on a bad query or discussion before the store, the token or the network is touched.
  const ::knowledge::discussion::Discussion context = checked_context(query, std::move(discussion));
  const Clock::time_point start = Clock::now();
  // Labels the log records and timings, while the request body carries the optional id itself.
  const std::string request = request_mark(request_id);
  shell::AppState& state = app_state(app);
  const Asker asking = asker(state);
  // Fetching the token is left to the pool so that the event loop is not held. The store was
  // released when asker returned, so no lock is kept across this wait.
  const auto access = co_await shell::blocking(app.runtime(), [&app] { return cloud::access_token(app); });
  // Covers the rights check as well as the token, since start was taken before both.
  Timings timings{.authorization_ms = ms_since(start)};

  // Taken before the body is built, so the transport time includes that work.
  const Clock::time_point sent = Clock::now();
  const std::string body = explain_body(query, request_id, context, sources_only.value_or(false));
  // The wait to connect is bounded apart from the whole exchange: 10 s against 170 s, as an
  // explanation may take long to write.
  const ::knowledge_service::Exchange exchange{.method = "POST",
                                               .path = "/zorvin/explain",
                                               .body = body,
                                               .cap = explain_cap,
                                               .connect = std::chrono::seconds(10),
                                               .whole = std::chrono::seconds(170)};
  ::knowledge_service::Reply reply;
  try {
    reply = co_await ::knowledge_service::call_on_pool(app, access, exchange);
  } catch (const ::knowledge_service::CallFailure& failure) {
    // These two failures leave with their own message and without a log record. The others fall
    // through to the transport_error record and the general message.
    if (failure.failure == ::knowledge_service::Failure::too_large) throw AppError::validation("Réponse Zorvin trop volumineuse.");
    if (failure.failure == ::knowledge_service::Failure::reading) throw AppError::validation("Réponse Zorvin interrompue.");
    log_timings([&] {
      return nlohmann::json{{"authorizationMs", timings.authorization_ms},
                            {"event", "zorvin_client"},
                            {"outcome", "transport_error"},
                            {"request", request},
                            {"transportMs", ms_since(sent)}};
    });
    throw AppError::validation(
        "Zorvin central indisponible ou délai dépassé. Les documents locaux restent consultables.");
  }
  // Only 2xx goes on, so a 302 is refused here like a 500. The status is logged before
  // explain_refusal turns it into the user's message.
  if (reply.status < 200 || reply.status > 299) {
    log_timings([&] {
      return nlohmann::json{{"authorizationMs", timings.authorization_ms},
                            {"event", "zorvin_client"},
                            {"outcome", "http_error"},
                            {"request", request},
                            {"status", reply.status},
                            {"transportMs", ms_since(sent)}};
    });
    throw AppError::validation(explain_refusal(reply.status));
  }
  nlohmann::json answer;
  try {
    // A repeated key is accepted and its last value counts: {"a":1,"a":2} reads as 2.
    answer = common::parse_json(reply.body, common::Duplicates::keep_last);
  } catch (const std::exception&) {
    throw AppError::validation("Réponse Zorvin invalide.");
  }
  // Set after parsing, so it covers the exchange and the reading of its JSON.
  timings.transport_ms = ms_since(sent);
  // end() stands for both an answer that is not an object and one without passages, which lets the
  // next test handle the two as one. That test must compare with end() before it dereferences.
  const auto passages = answer.is_object() ? answer.find("passages") : answer.end();
  if (passages == answer.end() || !passages->is_array() || passages->size() > max_passages)
    throw AppError::validation("Sources Zorvin invalides.");
  // The answer is known to be an object by now. A missing "answer" is passed as null, so
  // validated_answer decides on that case too. It is given the number of passages to hold the
  // citations against, and it can refuse only by throwing, as its result is not used.
  const auto generated = answer.find("answer");
  validated_answer(generated == answer.end() ? nlohmann::json(nullptr) : *generated, passages->size());

  // The store is taken again only once the network and the checks are done. The session check and
  // the return share this hold, so the answer is dropped if the asker changed meanwhile.
  co_return doors::locked(state, [&](shell::Store& store) {
    if (!same_asker(store, asking)) throw AppError::validation("Session modifiée : réponse abandonnée.");
    // Includes the wait for the store, as it is measured once the lock is held.
    timings.total_ms = ms_since(start);
    // Built before clientTimings is added, so the record is drawn from the service's answer alone.
    nlohmann::json record = success_timings(request, timings, answer);
    // Must precede the move below, which empties the record. The lambda returns a copy for the
    // log.
    log_timings([&record] { return record; });
    answer["clientTimings"] = std::move(record);
    return answer;
  });
}

asio::awaitable<nlohmann::json> zorvin_search(shell::App& app, std::string query,
                                              std::optional<::knowledge::discussion::Discussion> discussion) {
  // Follows the order of zorvin_explain, but without request mark, timings or log record.
  const ::knowledge::discussion::Discussion context = checked_context(query, std::move(discussion));
  shell::AppState& state = app_state(app);
  const Asker asking = asker(state);
  const auto access = co_await shell::blocking(app.runtime(), [&app] { return cloud::access_token(app); });
  const std::string body = search_body(query, context);
  // Shorter limits than an explanation: 5 s to connect and 20 s in all.
  const ::knowledge_service::Exchange exchange{.method = "POST",
                                               .path = "/zorvin/search",
                                               .body = body,
                                               .cap = search_cap,
                                               .read_redirects = true,
                                               .connect = std::chrono::seconds(5),
                                               .whole = std::chrono::seconds(20)};
  ::knowledge_service::Reply reply;
  try {
    reply = co_await ::knowledge_service::call_on_pool(app, access, exchange);
  } catch (const ::knowledge_service::CallFailure& failure) {
    if (failure.failure == ::knowledge_service::Failure::too_large) throw AppError::validation("Résultats trop volumineux");
    if (failure.failure == ::knowledge_service::Failure::reading) throw AppError::validation("Recherche interrompue");
    throw AppError::validation("Recherche centrale indisponible");
  }
  // Must stand before the general test, which would otherwise swallow 403 and its advice to ask an
  // administrator.
  if (reply.status == 403)
    throw AppError::forbidden("Accès à Z.O.R.V.I.N non autorisé : demandez-le à votre administrateur");
  // Refuses from 400 upwards, which goes with read_redirects above: the body of a 302 is read as
  // an answer and still has to pass the parsing and the passage check.
  if (reply.status >= 400) throw AppError::validation("Recherche centrale non accessible");
  nlohmann::json answer;
  try {
    answer = common::parse_json(reply.body, common::Duplicates::keep_last);
  } catch (const std::exception&) {
    throw AppError::validation("Recherche invalide");
  }
  // Runs before the store is taken, so that checking the proofs does not keep other commands
  // waiting.
  checked_passages(answer);
  co_return doors::locked(state, [&](shell::Store& store) {
    if (!same_asker(store, asking)) throw AppError::validation("Session modifiée");
    return answer;
  });
}

// A POST whose answer body is never read.
::knowledge_service::Exchange status_only(std::string path, std::string body, std::chrono::seconds time_limit) {
  // One limit serves for connecting and for the whole exchange. The designated fields must stay in
  // the order in which Exchange declares them.
  return {.method = "POST",
          .path = std::move(path),
          .body = std::move(body),
          .read_body = false,
          .connect = time_limit,
          .whole = time_limit};
}

// Redirects are never followed: only a 2xx answer tells the service took it.
bool taken(long status) { return status >= 200 && status <= 299; }

asio::awaitable<void> zorvin_report(shell::App& app, std::string operation_id, std::string assertion_id,
                                    std::string description) {
  // Both ids, a text that is not blank and its length are checked before the session. Exactly
  // 2,000 bytes pass, 2,001 do not.
  if (!reference_protocol::valid_id(operation_id) || !reference_protocol::valid_id(assertion_id) ||
      common::is_blank(description) || description.size() > report_cap)
    throw AppError::validation("Signalement limité à 2 000 octets");
  shell::AppState& state = app_state(app);
  const Asker asking = asker(state);
  const auto access = co_await shell::blocking(app.runtime(), [&app] { return cloud::access_token(app); });
  // Building the body through JSON escapes the user's text, so quotes or line breaks in it cannot
  // break the request.
  const ::knowledge_service::Exchange exchange = status_only(
      "/zorvin/report",
      nlohmann::json{{"assertionId", assertion_id}, {"message", description}, {"operationId", operation_id}}.dump(),
      std::chrono::seconds(15));
  long status = 0;
  try {
    status = (co_await ::knowledge_service::call_on_pool(app, access, exchange)).status;
  } catch (const ::knowledge_service::CallFailure&) {
    // Each transport failure gets this one message: the report may have arrived before the
    // connection failed, so the user is told to keep the text.
    throw AppError::validation("Signalement non confirmé : conserver le texte et réessayer");
  }
  if (!taken(status)) throw AppError::validation("Signalement refusé ou relation non publiée dans le corpus courant");
  // By now the service has accepted the report. A changed session alters only what the user is
  // told and withdraws nothing.
  doors::locked(state, [&](shell::Store& store) {
    if (!same_asker(store, asking)) throw AppError::validation("Session modifiée");
  });
}

asio::awaitable<void> zorvin_cancel(shell::App& app, std::string request_id) {
  // Asks for a session but not for the right "knowledge", and does so before the id is checked.
  // The user is not kept, as no second session check follows.
  doors::locked(app_state(app), [](shell::Store& store) { security::current(store); });
  if (!reference_protocol::valid_id(request_id)) throw AppError::validation("Requête invalide");
  const auto access = co_await shell::blocking(app.runtime(), [&app] { return cloud::access_token(app); });
  // Five seconds for everything.
  const ::knowledge_service::Exchange exchange =
      status_only("/zorvin/cancel", nlohmann::json{{"requestId", request_id}}.dump(), std::chrono::seconds(5));
  long status = 0;
  try {
    status = (co_await ::knowledge_service::call_on_pool(app, access, exchange)).status;
  } catch (const ::knowledge_service::CallFailure&) {
    throw AppError::validation("Annulation centrale non confirmée");
  }
  // A redirect counts as a refusal too, since taken accepts 2xx only.
  if (!taken(status)) throw AppError::validation("Annulation centrale refusée");
}

}  // namespace
}  // namespace commands::zorvin

namespace commands {

// In this namespace zorvin means commands::zorvin, which hides the global zorvin whose helpers the
// commands use.
void register_zorvin(shell::Registry& registry) {
  registry.serve("zorvin_explain", &zorvin::zorvin_explain);
  registry.serve("zorvin_search", &zorvin::zorvin_search);
  registry.serve("zorvin_report", &zorvin::zorvin_report);
  registry.serve("zorvin_cancel", &zorvin::zorvin_cancel);
}

}  // namespace commands
