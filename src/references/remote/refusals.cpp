/*
 * Turns a failed exchange with the service into a French error for the user. For a refused answer,
 * response_error tries the path's own text on a 403, then a known publication refusal on a 422,
 * and falls back on http_error, which looks at the status alone. transport_error covers requests
 * that failed in transit. The functions return the error and leave the throwing to the caller.
 */
#include "references/remote/refusals.hpp"

#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <utility>

namespace references::remote::transfer {
namespace {

using domain::AppError;

// Shared by two of the refusals below, which call for the same step.
constexpr std::string_view review_advice =
    "Le PDF doit être approuvé avant publication. Ouvrez ce lot dans « Documents à valider », examinez l’édition, "
    "puis approuvez-la et publiez ce même lot.";

// The server's texts, compared byte for byte, with their advice.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> refusals{{
    {"Validation d’une autre révision",
     "L’approbation concerne une ancienne révision. Ouvrez ce lot dans l’administration, validez l’édition actuelle, "
     "puis publiez ce même lot. Ne réimportez pas le PDF."},
    {"Référentiel supprimé réintroduit",
     "Ce lot réintroduit un identifiant de référentiel supprimé. Sa préparation doit être corrigée ; réessayer la "
     "publication ne suffit pas."},
    {"Objet absent : publication non activée",
     "Un PDF du lot manque sur le serveur. Le transfert doit être terminé avant publication."},
    {"Validation métier de l’édition requise", review_advice},
    {"Revue métier requise : ouvrir les documents en attente dans l’administration", review_advice},
    {"Édition rejetée lors de la revue métier",
     "Cette édition a été rejetée lors de sa revue. Consultez sa décision dans « Documents à valider » avant de "
     "poursuivre."},
}};

// The 403 refusal of a path, when the path has its own.
std::optional<std::string_view> forbidden_message(std::string_view path) {
  // Expects a path already stripped of its query. A path that matches nothing here gets the
  // general 403 message.
  if (path == "/glossary") return "Accès au glossaire non autorisé : demandez-le à votre administrateur";
  if (path == "/knowledge.json" || path.starts_with("/zorvin/"))
    return "Accès à Z.O.R.V.I.N non autorisé : demandez-le à votre administrateur";
  if (path == "/ns1-symbols" || path == "/manifest.json" || path == "/manifest.sig" || path == "/library.json")
    return "Catalogue NS1 non autorisé : demandez-le à votre administrateur";
  // Source procedures are excepted: a 403 on /procedures/a gets this text, while
  // /procedures/source/a falls through to the general one.
  if (path.starts_with("/procedures/") && !path.starts_with("/procedures/source/"))
    return "Accès aux modes opératoires non autorisé : demandez-le à votre administrateur";
  return std::nullopt;
}

}  // namespace

AppError http_error(long status) {
  if (status == 403) return AppError::forbidden("Accès aux référentiels non autorisé : demandez-le à votre administrateur");
  if (status == 426)
    return AppError::validation(
        "Une mise à jour de Corvantile Studio est nécessaire pour lire ces modes opératoires. Installez-la depuis le "
        "centre de mise à jour, puis relancez la synchronisation. Votre bibliothèque actuelle reste disponible.");
  return AppError::validation("Le serveur documentaire a répondu HTTP " + std::to_string(status) +
                              ". Aucune activation partielle.");
}

AppError transport_error(const net::HttpFailure& failure) {
  // The time limit is tested first, so a failure that is both a timeout and a connection failure
  // gets the time-limit sentence.
  std::string message =
      failure.timed_out()           ? "Le serveur documentaire n’a pas répondu dans le délai prévu. Réessayez dans "
                                      "quelques instants."
      : failure.connection_failed() ? "Connexion au serveur documentaire impossible. Vérifiez votre réseau, VPN ou "
                                      "proxy, puis réessayez."
                                    : "La requête documentaire n’a pas pu aboutir. Réessayez ; si le problème "
                                      "persiste, reconnectez-vous.";
  return AppError::validation(message + " La bibliothèque installée reste disponible ; aucun référentiel n’a été "
                                        "supprimé.");
}

std::optional<AppError> publication_refusal(std::string_view body) {
  nlohmann::json answer;
  try {
    answer = common::parse_json(body);
  } catch (const std::exception&) {
    // A body that is not JSON, such as an HTML error page, is no failure here: returning none lets
    // response_error fall back on the status.
    return std::nullopt;
  }
  if (!answer.is_object()) return std::nullopt;
  const auto error = answer.find("error");
  // The type test is needed before get_ref, which throws on a value that is not a string.
  if (error == answer.end() || !error->is_string()) return std::nullopt;
  const std::string& text = error->get_ref<const std::string&>();
  // Only the whole text counts as a match. An unknown text gives none, so it is not shown to the
  // user.
  for (const auto& [known, advice] : refusals)
    if (text == known) return AppError::validation("Publication refusée : " + text + ". " + std::string(advice));
  return std::nullopt;
}

AppError response_error(long status, std::string_view path, std::string_view body) {
  // The comparisons need the bare path: "/ns1-symbols?v=2" becomes "/ns1-symbols". Without a query
  // the search gives npos and substr keeps everything.
  path = path.substr(0, path.find_first_of("?#"));
  // A path with its own text answers as Validation, whereas http_error answers a 403 as Forbidden,
  // so callers that test the kind of error see two different ones.
  if (status == 403)
    if (const std::optional<std::string_view> message = forbidden_message(path))
      return AppError::validation(std::string(*message));
  // More bytes than the cap mean that the answer went on and its JSON may be cut short, so it is
  // not parsed: 4096 bytes are still examined, 4097 are not.
  if (status == 422 && body.size() <= refusal_read_cap)
    if (std::optional<AppError> refusal = publication_refusal(body)) return std::move(*refusal);
  return http_error(status);
}

}  // namespace references::remote::transfer
