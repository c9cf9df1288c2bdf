// cahier_vt_presence: tells the documentary service which notebook, and
// which point of it, the user has open, and hands back the people present
// as the service answers them. The store is held only for the session, the
// notebook's project and the binding's organisation; the token and the
// exchange are awaited without it. Nothing is stored.
#include "doors/gate.hpp"
#include "cahier_vt/presence_answer.hpp"
#include "cloud/access.hpp"
#include "references/remote/transfer.hpp"
#include "shell/blocking.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include "sync_protocol/cahier_collaboration/target.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace commands {
namespace {

namespace collaboration = sync_protocol::cahier_collaboration;
namespace transfer = ::references::remote::transfer;
using domain::AppError;

constexpr std::chrono::milliseconds whole_exchange{8000};

// The keys in byte order of their names.
std::string request_body(const std::string& id, const cahier_vt::Place& place,
                         const std::optional<collaboration::Target>& target, bool reserve) {
  nlohmann::ordered_json body;
  body["cahierId"] = id;
  body["organizationId"] = place.organization;
  body["projectId"] = place.project;
  body["reserve"] = reserve;
  if (target)
    body["target"] = {{"fiche", target->fiche}, {"installation", target->installation}, {"operation", target->operation}};
  else
    body["target"] = nullptr;
  return body.dump();
}

// The OCR client of the documentary service without the reference fields
// header, the whole exchange bounded to eight seconds.
transfer::Client presence_client(const account::Service& config, const std::optional<std::string>& proof) {
  transfer::Client client = transfer::ocr_client_with_proof(config, proof);
  std::erase_if(client.headers, [](const auto& header) { return header.first == "x-corvantile-reference-fields"; });
  net::HttpClient::Limits limits = client.http.limits();
  limits.whole = whole_exchange;
  client.http = net::HttpClient(limits);
  return client;
}

nlohmann::json exchange(shell::App& app, const std::string& body) {
  const auto [token, proof] = cloud::access_token(app);
  const transfer::Client client =
      presence_client(account::service(app), proof.empty() ? std::nullopt : std::optional(proof));
  net::HttpRequest request = transfer::request(client, "POST", "/v1/cahier-vt/presence", token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body;
  net::HttpAnswer answer;
  try {
    answer = transfer::bounded(client, std::move(request), cahier_vt::presence_answer_cap);
  } catch (const net::HttpFailure&) {
    throw AppError::validation("Présence indisponible");
  }
  if (answer.status < 200 || answer.status > 299) throw AppError::validation("Présence indisponible");
  return cahier_vt::read_answer(answer.body);
}

asio::awaitable<nlohmann::json> cahier_vt_presence(shell::App& app, std::string id,
                                                   std::optional<collaboration::Target> target, bool reserve) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  const cahier_vt::Place place = doors::locked(*state, [&](shell::Store& store) {
    security::current(store);
    return cahier_vt::place(store.connection, id, store.clock().unix_seconds());
  });
  const std::string body = request_body(id, place, target, reserve);
  co_return co_await shell::blocking(app.runtime(), [&app, &body] { return exchange(app, body); });
}

}  // namespace

void register_notebook_presence(shell::Registry& registry) {
  registry.serve("cahier_vt_presence", &cahier_vt_presence);
}

}  // namespace commands
