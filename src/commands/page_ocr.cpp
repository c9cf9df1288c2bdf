// cahier_vt_ocr: one image sent to the documentary service, which has it
// read for the kind given, and the service's answer handed back unchanged.
// The store is held only for the checks and the binding's organisation; the
// token, the request and the answer are awaited without it. Nothing is
// stored.
#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "doors/sheet_files.hpp"
#include "cloud/access.hpp"
#include "common/base64.hpp"
#include "common/json.hpp"
#include "doors/project_access.hpp"
#include "journal/business_sync.hpp"
#include "references/remote/transfer.hpp"
#include "shell/blocking.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace commands {

struct OcrImage {
  std::string name;
  std::string mime;
  std::vector<std::uint8_t> bytes;
  static constexpr bool bytes_as_binary = true;  // shell::BytesAsBinary
};

namespace {

using domain::AppError;

constexpr std::size_t image_limit = 10u << 20;
constexpr std::size_t answer_limit = 16u << 20;
constexpr std::array<std::string_view, 4> kinds = {"label", "facade", "footers", "bordereau"};

std::string text_of(const nlohmann::json& json, std::string_view field) {
  if (!json.is_string()) throw std::invalid_argument(std::string(field) + ": a text is expected");
  return json.get<std::string>();
}

std::string reason(long status) {
  switch (status) {
    case 401: return "Session expirée : reconnectez votre profil synchronisé.";
    case 403: return "Accès refusé : vérifiez votre affectation au chantier et sa synchronisation.";
    case 404: return "La route OCR est indisponible sur le serveur. Contactez l’administrateur.";
    case 413: return "L’image dépasse la taille acceptée par le serveur.";
    case 429: return "Trop de demandes OCR. Réessayez dans quelques instants.";
    case 502:
    case 504: return "Le service OCR ne répond pas. Réessayez plus tard.";
    default: return "La lecture a échoué. Réessayez ou contactez l’administrateur.";
  }
}

// The service's body: keys in alphabetical order, the image's keys too. It is
// written out rather than dumped from a tree: the serializer would escape the
// Base64 text, which needs none, one character at a time.
std::string request_body(const OcrImage& image, const std::string& kind, const std::string& organization,
                         const std::string& project) {
  const auto text = [](const std::string& value) { return nlohmann::json(value).dump(); };
  const std::string data = common::base64_encode(image.bytes);
  std::string body;
  body.reserve(data.size() + 256 + image.name.size() + image.mime.size());
  body.append(R"({"images":[{"data":")").append(data).append(R"(","mime":)").append(text(image.mime));
  body.append(R"(,"name":)").append(text(image.name)).append(R"(}],"kind":)").append(text(kind));
  body.append(R"(,"organizationId":)").append(text(organization)).append(R"(,"projectId":)").append(text(project));
  body += '}';
  return body;
}

nlohmann::json read_page(shell::App& app, std::string body) {
  const auto [token, proof] = cloud::access_token(app);
  const auto client = ::references::remote::transfer::client_with_policy(
      account::service(app), proof.empty() ? std::nullopt : std::optional(proof), true);
  net::HttpRequest request = ::references::remote::transfer::request(client, "POST", "/v1/cahier-vt/ocr", token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);
  net::HttpAnswer answer;
  try {
    answer = ::references::remote::transfer::bounded(client, std::move(request), answer_limit);
  } catch (const net::HttpFailure&) {
    throw AppError::validation("OCR indisponible : une connexion au serveur est nécessaire.");
  }
  if (answer.status == 503)
    throw AppError::validation(
        "OCR Mistral indisponible sur le serveur (clé non configurée ou service injoignable). Réessayez plus tard.");
  if (answer.status < 200 || answer.status > 299)
    throw AppError::validation("OCR (HTTP " + std::to_string(answer.status) + ") : " + reason(answer.status));
  // Our strict reader bounds the nesting, which the answer's writing back recurses over.
  try {
    return common::parse_json(answer.body, common::Duplicates::keep_last);
  } catch (const std::exception&) {
    throw AppError::validation("Réponse OCR invalide.");
  }
}

AppError invalid_image() { return AppError::validation("Image OCR invalide (10 Mo maximum)."); }

asio::awaitable<nlohmann::json> cahier_vt_ocr(shell::App& app, std::string project_id, std::string kind,
                                              OcrImage image) {
  if (std::ranges::find(kinds, kind) == kinds.end() || image.bytes.empty() || image.bytes.size() > image_limit)
    throw invalid_image();
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  const std::string organization = doors::locked(*state, [&](shell::Store& store) {
    projects::writer(security::current(store));
    project_access::require(store.connection, project_id, store.clock().unix_seconds());
    const std::optional<std::string> bound = journal::bound_organization(store.connection);
    if (!bound) throw AppError::validation("L’OCR Mistral passe par le serveur : connectez un profil synchronisé.");
    return *bound;
  });
  std::string body = request_body(image, kind, organization, project_id);
  image.bytes = {};
  co_return co_await shell::blocking(app.runtime(), [&app, &body] { return read_page(app, std::move(body)); });
}

}  // namespace

// The object {name, mime, bytes} (other members ignored) or the array
// [name, mime, bytes].
void from_json(const nlohmann::json& json, OcrImage& image) {
  if (json.is_array()) {
    if (json.size() != 3) throw std::invalid_argument("an image is an array of its name, type and bytes");
    image = {text_of(json[0], "name"), text_of(json[1], "mime"), doors::sheet_files::read_bytes(json[2])};
    return;
  }
  if (!json.is_object()) throw std::invalid_argument("an image is an object {name, mime, bytes}");
  for (const char* field : {"name", "mime", "bytes"})
    if (!json.contains(field)) throw std::invalid_argument(std::string("missing field `") + field + "`");
  image = {text_of(json["name"], "name"), text_of(json["mime"], "mime"), doors::sheet_files::read_bytes(json["bytes"])};
}


void register_page_ocr(shell::Registry& registry) {
  // The image is refused past the door's counts in the command's words; its
  // bytes are one value, and its values in all are left to the tree share.
  registry.serve("cahier_vt_ocr", &cahier_vt_ocr, {},
                 {{"image",
                   {.items = shell::most_items, .depth = shell::most_depth, .string_bytes = shell::most_string_bytes},
                   invalid_image()}});
}

}  // namespace commands
