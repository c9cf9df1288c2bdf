// ns1_symbols_request: the cached document, or a read or a change through the
// documentary service. The store is held only for the checks and the cache;
// the epoch read at the start, or adopted after a publication sign-in, guards
// what is cached against a session closed or switched meanwhile.
#include "ns1/symbols.hpp"

#include "account/rights.hpp"
#include "account/central.hpp"
#include "account/guard.hpp"
#include "net/http.hpp"
#include "doors/gate.hpp"
#include "domain/app_error.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/security_session.hpp"

#include <chrono>
#include <cstdint>
#include <utility>

namespace ns1 {
namespace {

using domain::AppError;

constexpr std::chrono::seconds time_limit{20};
constexpr std::string_view offline = "Catalogue NS1 central indisponible. Réessayez avec une connexion.";

// Thrown from the stream to stop reading a refusal: its status says enough.
struct RefusalRead {};

bool success(long status) { return status >= 200 && status <= 299; }

shell::AppState& local_state(shell::App& app) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  return *state;
}

std::string documentary_user(shell::Store& store) { return security::require_documentary(store, "ns1").id; }

// `work` under the store mutex once `user` is found still signed in with the
// right and, when given, the session epoch still `epoch`; any refusal before
// `work` runs (the session locked or closed, the write guard) is Validation
// "Session modifiée".
template <class Work>
auto in_same_session(shell::AppState& state, const std::string& user, std::optional<std::uint64_t> epoch,
                     Work&& work) {
  bool same = false;
  try {
    return doors::locked(state, [&](shell::Store& store) {
      if (documentary_user(store) != user || (epoch && account::EPOCH.load() != *epoch))
        throw AppError::validation("Session modifiée");
      same = true;
      return work(store);
    });
  } catch (const AppError&) {
    if (!same) throw AppError::validation("Session modifiée");
    throw;
  }
}

struct Answer {
  long status = 0;
  SymbolsAnswer body;
};

Answer send(const account::Service& config, const std::pair<std::string, std::string>& access,
            const std::optional<std::string>& change) {
  if (config.documentary.empty()) throw AppError::validation("Connexion indisponible");
  const net::HttpClient client({.https_only = !config.development,
                                  .connect = time_limit,
                                  .whole = time_limit,
                                  .authority = config.authority});
  net::HttpRequest request{.method = change ? "POST" : "GET", .url = config.documentary + "/ns1-symbols"};
  request.headers = {{"Authorization", "Bearer " + access.first},
                     {"x-corvantile-device-proof", access.second},
                     {"Accept-Encoding", "identity"}};
  if (change) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = *change;
  }
  Answer answer;
  request.on_head = [&answer](const net::HttpAnswer& head) {
    answer.status = head.status;
    if (!success(head.status)) throw RefusalRead{};
  };
  request.on_chunk = [&answer](std::string_view chunk) { answer.body.append(chunk); };
  try {
    client.send(request);
  } catch (const RefusalRead&) {
  } catch (const net::HttpFailure&) {
    if (answer.status == 0) throw AppError::validation(std::string(offline));
    throw AppError::validation("Réponse interrompue");
  }
  return answer;
}

}  // namespace

nlohmann::json symbols_request(shell::App& app, const std::optional<nlohmann::json>& change, bool cached) {
  std::uint64_t epoch = account::EPOCH.load();
  shell::AppState& state = local_state(app);
  const std::string user = doors::locked(state, documentary_user);
  const std::string key = symbols_key(user);
  const bool changing = change && !change->is_null();
  if (cached && !changing)
    return doors::locked(state, [&](shell::Store& store) { return cached_symbols(store.connection, key); });

  if (changing)
    doors::locked(state, [](shell::Store& store) {
      if (security::require_documentary(store, "ns1").role != domain::Role::admin)
        throw AppError::validation("Administration requise");
    });
  std::pair<std::string, std::string> access = account::access_token(app);
  if (changing) account::require_editor_permission("references.publish");
  const account::Service& config = account::service(app);
  const std::optional<std::string> body = changing ? std::optional(change->dump()) : std::nullopt;
  Answer answer = send(config, access, body);

  if (changing && (answer.status == 401 || answer.status == 403)) {
    const auto nothing = [](shell::Store&) {};
    in_same_session(state, user, epoch, nothing);
    access = account::publication_access_token(app);
    in_same_session(state, user, std::nullopt, nothing);
    epoch = account::EPOCH.load();
    answer = send(config, access, body);
  }
  if (!success(answer.status)) throw AppError::validation(status_refusal(answer.status));

  return in_same_session(state, user, epoch, [&](shell::Store& store) {
    nlohmann::json document = answer.body.document();
    store_symbols(store.connection, key, document);
    return document;
  });
}

}  // namespace ns1
