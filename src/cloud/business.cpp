#include "cloud/business.hpp"

#include "cloud/cloud.hpp"
#include "cloud/guard.hpp"
#include "cloud/guard_state.hpp"
#include "cloud/vault.hpp"
#include "domain/log.hpp"
#include "shell/app.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <optional>

namespace cloud::business {
namespace {

using domain::AppError;

constexpr std::string_view delete_path = "/v1/projects/delete";

// The activated profile's vault, or none.
std::optional<Vault> active_vault() {
  const auto identity = GUARD.read([](const Guard& g) { return g.identity; });
  if (!identity) return std::nullopt;
  return read_vault(*identity);
}

}  // namespace

AppError failed() {
  return AppError::session("Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.");
}

nlohmann::json send(shell::App& app, std::string_view path, const std::string& body) {
  const bool deleting = path == delete_path;
  const auto* central = app.states().find<Cloud>();
  const auto vault = active_vault();
  if (central == nullptr || !vault) throw failed();
  HttpRequest request;
  request.method = "POST";
  request.url = central->config().api + std::string(path);
  request.headers = {{"Content-Type", "application/json"},
                     {"Authorization", "Bearer " + vault->tokens.access_token}};
  if (!vault->device_proof.empty()) request.headers.emplace_back("x-corvantile-device-proof", vault->device_proof);
  request.body = body;
  HttpAnswer answer;
  try {
    answer = central->config().http().send(request);
  } catch (const HttpFailure&) {
    if (!deleting) throw failed();
    throw AppError::session(
        "Serveur injoignable. Vérifiez votre connexion avant de réessayer. La suppression n’est pas confirmée ; les "
        "données locales sont conservées.");
  }
  if (answer.status >= 200 && answer.status < 300) {
    auto parsed = nlohmann::json::parse(answer.body, nullptr, false);
    if (parsed.is_discarded()) throw failed();
    return parsed;
  }
  if (!deleting) throw failed();
  switch (answer.status) {
    case 401:
      lock();
      throw AppError::session("Accès central refusé ; opérations conservées sur cet appareil.");
    case 403:
      throw AppError::forbidden(
          "Droits insuffisants ou authentification à renouveler. Reconnectez-vous ; seuls le responsable VT du "
          "chantier et un administrateur habilité peuvent le supprimer.");
    case 409:
      throw AppError::session(
          "Le chantier a été modifié entre-temps. Synchronisez puis rouvrez la fenêtre de suppression.");
    default:
      domain::logger()->warn("Project deletion refused by the central service with status {}", answer.status);
      throw AppError::session(
          "Le serveur ne peut pas confirmer la suppression actuellement. Les données locales sont conservées. "
          "Réessayez plus tard.");
  }
}

}  // namespace cloud::business
