// glossary_request: the shared glossary of the documentary service, read
// (no change) or edited (one change, sent as given). The store is taken only
// for the session checks, never across the network; a change refused for
// authorisation is sent once more with the publication token.
#include "knowledge_service/documentary_call.hpp"
#include "knowledge_service/releases.hpp"

#include "cloud/access.hpp"
#include "cloud/authority.hpp"
#include "account/guard.hpp"
#include "doors/gate.hpp"
#include "shell/blocking.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"
#include "account/rights.hpp"

#include <common/json.hpp>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace commands::zorvin {
namespace {

using domain::AppError;
using ::knowledge_service::invalid;

// 4 MiB (4 × 1024 × 1024). It travels in the exchange, and a reply over it comes back as the
// too_large failure.
constexpr std::size_t glossary_cap = 4'194'304;
constexpr std::string_view unreachable = "Glossaire central indisponible. Réessayez avec une connexion.";

shell::AppState& app_state(shell::App& app) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  return *state;
}

// Only the id leaves the lock, as a copy, so callers can keep it across a suspension without
// holding the store.
std::string signed_in(shell::AppState& state) {
  return doors::locked(state, [](shell::Store& store) { return security::current(store).id; });
}

// The session as it was when the call began.
struct Snapshot {
  std::string user;
  // Compared with the global counter later: it can reveal a session change that leaves the same
  // user signed in, which the id alone would miss.
  std::uint64_t epoch = 0;
};

// Throws when either the user or the epoch differs from the snapshot. It takes the store briefly,
// so it must not be called while the store is held.
void same_session(shell::AppState& state, const Snapshot& snapshot) {
  if (signed_in(state) != snapshot.user || account::EPOCH.load() != snapshot.epoch) throw invalid("Session modifiée");
}

// Both arguments are references used across a suspension, so the caller must keep the objects
// alive until the await ends. glossary_request does so by keeping them in its own frame.
asio::awaitable<::knowledge_service::Reply> send(shell::App& app, const std::pair<std::string, std::string>& access,
                                       const ::knowledge_service::Exchange& exchange) {
  try {
    // The await has to stay inside the try: returning the inner awaitable unawaited would let its
    // failure escape this translation into user messages.
    co_return co_await ::knowledge_service::call_on_pool(app, access, exchange);
  } catch (const ::knowledge_service::CallFailure& failure) {
    switch (failure.failure) {
      case ::knowledge_service::Failure::too_large:
        throw invalid("Glossaire trop volumineux");
      case ::knowledge_service::Failure::reading:
        throw invalid("Réponse interrompue");
      // Leaves the switch for the general throw below, so a request that could not be sent reads
      // as the glossary being unreachable.
      case ::knowledge_service::Failure::sending:
        break;
    }
    throw invalid(std::string(unreachable));
  }
}

// Called for statuses outside 200 to 299 only. A 500, for example, takes the default text, as does
// a redirect such as 302.
std::string status_message(long status) {
  switch (status) {
    case 400:
    case 422:
      return "Entrée invalide ou définition déjà présente.";
    case 401:
      return "La session centrale n’est plus valide. Reconnectez-vous ; votre saisie est conservée.";
    case 403:
      return "Accès au glossaire non autorisé : demandez-le à votre administrateur";
    case 409:
      return "Le glossaire a changé. Actualisez puis reprenez votre modification.";
    default:
      return "Le glossaire central est indisponible.";
  }
}

asio::awaitable<nlohmann::json> glossary_request(shell::App& app, std::optional<nlohmann::json> change) {
  shell::AppState& state = app_state(app);
  // The epoch is read before the user. If the session changes between the two reads, the stored
  // epoch is already stale and the later comparison fails, instead of pairing an old user with a
  // new epoch.
  Snapshot snapshot{"", account::EPOCH.load()};
  snapshot.user = signed_in(state);
  // An absent change and a JSON null both mean a read. Any other value, even an empty object, is
  // serialised and makes the call a POST.
  const std::optional<std::string> body =
      change && !change->is_null() ? std::optional(common::write_json(*change)) : std::nullopt;
  const auto access = co_await shell::blocking(app.runtime(), [&app] { return cloud::access_token(app); });
  // Only an edit needs this permission. It is checked before the first send, so a refused user
  // never reaches the service with a change.
  if (body) account::require_editor_permission("references.publish");
  const ::knowledge_service::Exchange exchange{.method = body ? "POST" : "GET",
                                     .path = "/glossary",
                                     .body = body,
                                     .cap = glossary_cap,
                                     .connect = std::chrono::seconds(20),
                                     .whole = std::chrono::seconds(20)};
  ::knowledge_service::Reply reply = co_await send(app, access, exchange);
  // A read refused with 401 or 403 is not retried; it goes straight to the status message below.
  if (body && (reply.status == 401 || reply.status == 403)) {
    same_session(state, snapshot);
    const auto publication =
        co_await shell::blocking(app.runtime(), [&app] { return cloud::publication_access_token(app); });
    // Only the user is compared here. An epoch that moved while the token was being obtained is
    // accepted and becomes the new reference on the next line; otherwise the last session check
    // would refuse the answer.
    if (signed_in(state) != snapshot.user) throw invalid("Session modifiée");
    snapshot.epoch = account::EPOCH.load();
    // Replaces the first reply and is not repeated: a second 401 or 403 ends as an error message.
    reply = co_await send(app, publication, exchange);
  }
  if (reply.status < 200 || reply.status > 299) throw invalid(status_message(reply.status));
  // Checked after the network wait and before the body is used, so an answer obtained under one
  // session is not handed to another.
  same_session(state, snapshot);
  try {
    co_return common::parse_json(reply.body, common::Duplicates::keep_last);
  } catch (const std::exception&) {
    throw invalid("Glossaire invalide");
  }
}

}  // namespace
}  // namespace commands::zorvin

namespace commands {

void register_glossary(shell::Registry& registry) {
  registry.serve("glossary_request", &zorvin::glossary_request);
}

}  // namespace commands
