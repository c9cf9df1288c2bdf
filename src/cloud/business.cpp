#include "cloud/business.hpp"

#include "cloud/access.hpp"
#include "cloud/guard.hpp"
#include "cloud/guard_state.hpp"
#include "cloud/authority.hpp"
#include "cloud/vault.hpp"
#include "doors/gate.hpp"
#include "domain/log.hpp"
#include "project_access.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"

#include "sync_protocol/project_access.hpp"

#include "common/json.hpp"
#include "common/record.hpp"

#include <nlohmann/json.hpp>

#include <tuple>

namespace cloud::business {

namespace {

constexpr std::size_t page_limit = 8u << 20;

shell::AppState& app_state(shell::App& app) {
  auto* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw io_error(Failure::shell, "no application state");
  return *state;
}

}  // namespace

domain::AppError failed() {
  return error("Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.");
}

void reconcile_authority(shell::App& app, const Config& config, Vault& vault) {
  const std::uint64_t epoch = EPOCH.load();
  struct Known {
    std::string account, organization;
    std::vector<sync_protocol::ProjectAccessRequest> requests;
  };
  const Known known = commands::locked(app_state(app), [](shell::Store& store) {
    sqlite::Statement binding =
        store.connection.prepare("SELECT account_id,organization_id FROM cloud_profile_binding WHERE id=1");
    if (!binding.step()) throw sqlite::Error(sqlite::Error::no_row, "no profile binding");
    Known out{binding.column_text(0), binding.column_text(1), project_access::requests(store.connection)};
    return out;
  });
  const auto id = vault.principal.is_object() ? vault.principal.find("id") : vault.principal.end();
  if (id == vault.principal.end() || !id->is_string() || id->get<std::string>() != known.account) {
    lock();
    throw error("L’identité du profil a changé. Rouvrez le compte concerné.");
  }
  const auto revision = vault.principal.find("revision");
  if (revision == vault.principal.end() || !revision->is_number_integer() || revision->get<std::int64_t>() < 0)
    throw failed();

  const HttpClient client = config.http();
  std::vector<std::pair<sync_protocol::ProjectAccessPage, std::vector<common::Uuid>>> pages;
  for (const auto& request : known.requests) {
    HttpAnswer answer;
    try {
      answer = client.send({.method = "POST",
                            .url = config.api + "/v1/sync/project-access",
                            .headers = {{"Authorization", "Bearer " + vault.tokens.access_token},
                                        {"x-corvantile-device-proof", vault.device_proof},
                                        {"Content-Type", "application/json"}},
                            .body = common::to_text(request),
                            .answer_limit = page_limit});
    } catch (const HttpFailure&) {
      throw failed();
    }
    if (answer.status == 401 || answer.status == 403) {
      revoke_known();
      throw error("Session ou organisation refusée par la plateforme.");
    }
    if (answer.status < 200 || answer.status > 299) throw failed();
    try {
      pages.emplace_back(common::decode_strict<sync_protocol::ProjectAccessPage>(answer.body, page_limit),
                         request.projects);
    } catch (const std::exception&) {
      throw failed();
    }
  }
  permit(known.organization, config, vault);
  guard();
  if (EPOCH.load() != epoch) throw error("Profil changé ; réponse ignorée.");
  nlohmann::json denied = nlohmann::json::array();
  commands::locked(app_state(app), [&](shell::Store& store) {
    sqlite::Transaction transaction(store.connection);
    const std::int64_t now = project_access::now();
    for (const auto& [page, requested] : pages) {
      project_access::apply(store.connection, page, requested, now);
      for (const auto& decision : page.decisions)
        if (!decision.allowed) denied.push_back(decision.project_id.to_string());
    }
    transaction.commit();
  });
  app.emit("project-access-changed", nlohmann::json{{"deniedProjectIds", denied}}.dump());
}

void suspend_project_access(shell::App& app) {
  app_state(app).with_store("Service local indisponible.", [](shell::Store& store) {
    sqlite::Transaction transaction(store.connection);
    store.connection.execute_batch(
        "UPDATE project_access_grants SET expires_at=0; UPDATE project_access_state SET expires_at=0;");
    transaction.commit();
  });
  app.emit("project-access-changed", R"({"refreshRequired":true})");
}

nlohmann::json send(shell::App& app, std::string_view path, const std::string& body) {
  const bool deletion = path == "/v1/projects/delete";
  Cloud* central = app.states().find<Cloud>();
  if (central == nullptr) throw failed();  // no central account on this workstation
  bool signed_in = false;
  {
    std::lock_guard lock(central->vault().mutex);
    signed_in = central->vault().vault.has_value();
  }
  // The signed-in vault renews its token; a profile activated without one in
  // memory sends the activated profile's stored token as it is.
  std::string token, proof;
  if (signed_in) {
    std::tie(token, proof) = access_token(app);
  } else {
    const auto identity = GUARD.read([](const Guard& g) { return g.identity; });
    const auto stored = identity ? read_vault(*identity) : std::nullopt;
    if (!stored) throw failed();
    token = stored->tokens.access_token;
    proof = stored->device_proof;
  }
  const Config& config = central->config();
  std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"},
                                                           {"Authorization", "Bearer " + token}};
  if (!proof.empty()) headers.emplace_back("x-corvantile-device-proof", proof);
  HttpAnswer answer;
  try {
    answer = config.http().send({.method = "POST",
                                 .url = config.api + std::string(path),
                                 .headers = std::move(headers),
                                 .body = body,
                                 .answer_limit = answer_limit});
  } catch (const HttpFailure&) {
    if (deletion)
      throw error("Serveur injoignable. Vérifiez votre connexion avant de réessayer. La suppression n’est pas "
                  "confirmée ; les données locales sont conservées.");
    throw failed();
  }
  if (answer.status >= 200 && answer.status <= 299) {
    try {
      return common::parse_json(answer.body);
    } catch (const common::ReadError&) {
      throw failed();
    }
  }
  if (answer.status == 401) {
    lock();
    throw error("Accès central refusé ; opérations conservées sur cet appareil.");
  }
  if (!deletion) throw failed();
  if (answer.status == 403) {
    if (signed_in) access_token(app);
    throw domain::AppError::forbidden(
        "Droits insuffisants ou authentification à renouveler. Reconnectez-vous ; seuls le responsable VT du chantier "
        "et un administrateur habilité peuvent le supprimer.");
  }
  if (answer.status == 409)
    throw error("Le chantier a été modifié entre-temps. Synchronisez puis rouvrez la fenêtre de suppression.");
  domain::logger("corvantile_studio_lib::cloud")
      ->warn("Project deletion refused by the central service with status {}", answer.status);
  throw error("Le serveur ne peut pas confirmer la suppression actuellement. Les données locales sont conservées. "
              "Réessayez plus tard.");
}

}  // namespace cloud::business
