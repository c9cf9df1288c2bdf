/*
 * Relays map questions to the platform as JSON over POST. The embed key, suggestions and place
 * details all go through call, which checks the session and then runs exchange on a blocking
 * thread. Exchange fetches the token and proof, sends the request, and turns a network failure, a
 * status other than 200 or malformed JSON into a Validation error. The embed key is the one answer
 * kept between calls, held in memory under its own mutex with the subject read before asking.
 */
#include "maps/proxy.hpp"

#include "account/central.hpp"
#include "net/http.hpp"
#include "common/json.hpp"
#include "common/json_codec.hpp"
#include "doors/gate.hpp"
#include "references/remote/transfer.hpp"
#include "shell/app.hpp"
#include "shell/blocking.hpp"
#include "shell/security_session.hpp"

#include <mutex>
#include <utility>

namespace maps {
namespace {

namespace transfer = references::remote::transfer;
using domain::AppError;

constexpr const char* not_configured = "Google Maps n’est pas encore configuré sur la plateforme.";

// The key and the central account it was issued to.
struct EmbedKey {
  std::string subject;
  std::string key;
};

// Guards embed_key_held. Each holder releases it before the next co_await, since a coroutine may
// resume on another thread and a std::mutex must be unlocked by the thread that locked it.
std::mutex embed_key_mutex;
std::optional<EmbedKey> embed_key_held;

// The result of security::current is dropped, so only an exception from it stops the caller. The
// store is released once the lambda returns, before a request starts.
void check_session(shell::App& app) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  doors::locked(*state, [](shell::Store& store) { security::current(store); });
}

std::string refusal(long status) {
  switch (status) {
    case 401: return "Google Maps : session expirée, reconnectez votre compte.";
    case 404: return "Google Maps : la plateforme n’est pas encore à jour.";
    case 503: return not_configured;
    default: return "Google Maps n’a pas répondu. Réessayez ou saisissez l’adresse à la main.";
  }
}

// Blocks its thread for the whole request, so it is run through shell::blocking and not directly
// from a coroutine.
nlohmann::json exchange(shell::App& app, const std::string& path, const std::string& body) {
  const auto [token, proof] = account::access_token(app);
  const transfer::Client client = transfer::ocr_client_with_proof(
      account::service(app), proof.empty() ? std::nullopt : std::optional(proof));
  net::HttpRequest request = transfer::request(client, "POST", path, token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body;
  net::HttpAnswer answer;
  try {
    answer = transfer::bounded(client, std::move(request), proxy_answer_cap);
  } catch (const net::HttpFailure&) {
    throw AppError::validation("Google Maps indisponible : une connexion est nécessaire.");
  }
  // Other 2xx statuses are refused too: a 204 gets the default text.
  if (answer.status != 200) throw AppError::validation(refusal(answer.status));
  try {
    return common::parse_json(answer.body, common::Duplicates::keep_last);
  } catch (const common::ReadError&) {
    throw AppError::validation("Réponse Google Maps invalide.");
  }
}

}  // namespace

asio::awaitable<nlohmann::json> call(shell::App& app, std::string path, nlohmann::json body) {
  check_session(app);
  const std::string text = body.dump();
  // The lambda may hold references because path and text live in this coroutine's frame, which
  // stays alive while it is suspended.
  co_return co_await shell::blocking(app.runtime(), [&app, &path, &text] { return exchange(app, path, text); });
}

asio::awaitable<std::string> embed_key(shell::App& app) {
  check_session(app);
  const std::optional<std::string> subject =
      co_await shell::blocking(app.runtime(), [&app] { return account::signed_in_subject(app); });
  {
    const std::lock_guard lock(embed_key_mutex);
    if (embed_key_held && subject && embed_key_held->subject == *subject) co_return embed_key_held->key;
    // Also reached when nothing was held, where it changes nothing.
    embed_key_held.reset();  // signed out, or another account
  }
  const nlohmann::json answer = co_await call(app, std::string("/v1/maps/embed-key"), nlohmann::json::object());
  // A missing, non-string or empty "key" is told like a 503. The object test comes first because a
  // JSON array or number has no members to find.
  const auto member = answer.is_object() ? answer.find("key") : answer.end();
  if (!answer.is_object() || member == answer.end() || !member->is_string() || member->get_ref<const std::string&>().empty())
    throw AppError::validation(not_configured);
  std::string key = member->get<std::string>();
  // With no subject there is no account to file the key under, so it is answered but not kept.
  if (subject) {
    const std::lock_guard lock(embed_key_mutex);
    embed_key_held = EmbedKey{*subject, key};
  }
  co_return key;
}

std::optional<std::string> suggestion_region(const std::optional<std::string>& region) {
  const auto ascii_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // The size counts bytes, so a two-byte "é" passes it and is stopped by the letter tests.
  if (!region || region->size() != 2 || !ascii_letter((*region)[0]) || !ascii_letter((*region)[1])) return std::nullopt;
  std::string lower = *region;
  // Setting bit 0x20 lower-cases ASCII letters only, hence the test above: 'F' (0x46) becomes 'f'
  // (0x66), and "FR" gives "fr".
  for (char& c : lower) c = static_cast<char>(c | 0x20);
  return lower;
}

asio::awaitable<nlohmann::json> autocomplete(shell::App& app, std::string input, std::string session_token,
                                             std::optional<std::string> region) {
  nlohmann::json body = nlohmann::json::object();
  body["input"] = std::move(input);
  body["sessionToken"] = std::move(session_token);
  // An unusable region is left out of the body, not sent as null.
  if (const std::optional<std::string> sent = suggestion_region(region)) body["region"] = *sent;
  co_return co_await call(app, std::string("/v1/maps/autocomplete"), std::move(body));
}

asio::awaitable<nlohmann::json> place(shell::App& app, std::string place_id, std::string session_token) {
  nlohmann::json body = nlohmann::json::object();
  body["placeId"] = std::move(place_id);
  body["sessionToken"] = std::move(session_token);
  co_return co_await call(app, std::string("/v1/maps/place"), std::move(body));
}

}  // namespace maps
