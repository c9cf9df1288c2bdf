/*
 * Prepares a document version for the OCR endpoint and folds the answer back into it. One kind
 * string, chosen from the section code, goes into the request body and later decides which date
 * member of the annotation is read and how its revision mark is used. The functions keep no state
 * and do not touch the database: write_reading calls extract_name and apply_annotation inside its
 * own transaction.
 */
#include "management/ocr.hpp"

#include "management/documents.hpp"
#include "management/readings.hpp"

#include "common/base64.hpp"
#include "common/text.hpp"

namespace management {
namespace {

// The date member the annotation of a reading kind dates the version by.
nlohmann::json annotation_date(std::string_view kind, const nlohmann::json& annotation) {
  // A missing member becomes JSON null instead of an exception, so the caller passes every outcome
  // to iso in the same way.
  const auto member = [&](const char* name) {
    const auto found = annotation.find(name);
    return found == annotation.end() ? nlohmann::json() : *found;
  };
  if (kind == "accueil") return member("dateAccueil");
  if (kind == "habilitation") return member("dateDelivrance");
  if (kind != "outillage") return member("date");
  // Only the first device dates the version, even when the annotation lists several.
  const nlohmann::json devices = member("appareils");
  if (!devices.is_array() || devices.empty() || !devices.front().is_object()) return {};
  const auto found = devices.front().find("dateVerification");
  return found == devices.front().end() ? nlohmann::json() : *found;
}

}  // namespace

std::string reading_kind(std::string_view section_code) {
  // Tested before the file plan, so "200.1" gives "entree" whatever kind the plan holds for that
  // section.
  if (section_code.starts_with("200.")) return "entree";
  const auto section = sync_protocol::project_document::section(section_code);
  return std::string(section ? section->kind : "document");
}

std::string_view mime_of(std::string_view file_kind) {
  if (file_kind == "pdf") return "application/pdf";
  if (file_kind == "png") return "image/png";
  return "image/jpeg";
}

// Written out rather than dumped from a tree: the Base64 text needs no
// escaping and is the bulk of the body.
std::string ocr_body(const OcrRequest& request) {
  // dump() adds the quotes and the escapes, so a name containing a double quote still gives valid
  // JSON. It throws on text that is not UTF-8.
  const auto text = [](std::string_view value) { return nlohmann::json(std::string(value)).dump(); };
  const std::string data = common::base64_encode(request.bytes);
  std::string body;
  // 256 bytes leave room for the member names and the short values; a longer body only costs a
  // reallocation.
  body.reserve(data.size() + 256 + request.name.size());
  body.append(R"({"data":")").append(data).append(R"(","kind":)").append(text(request.kind));
  body.append(R"(,"mime":)").append(text(request.mime)).append(R"(,"name":)").append(text(request.name));
  body.append(R"(,"organizationId":)").append(text(request.organization_id));
  body.append(R"(,"projectId":)").append(text(request.project_id)).append("}");
  return body;
}

std::string_view status_reason(long status) {
  switch (status) {
    case 401: return "session expirée : reconnectez votre compte.";
    case 403: return "réservé au responsable VT du chantier, une fois le chantier synchronisé.";
    case 404: return "la plateforme n’est pas encore à jour pour l’OCR des documents.";
    case 413: return "fichier trop volumineux pour la plateforme.";
    case 503: return "service Mistral indisponible ou non configuré. Réessayez plus tard.";
    default: return "la lecture a échoué. Réessayez ou saisissez les informations à la main.";
  }
}

std::string extract_name(std::string_view version_name) {
  // The limit covers name and suffix together: a name of up to 252 characters keeps the whole
  // ".md".
  return first_characters(std::string(version_name) + ".md", 255);
}

void apply_annotation(DocumentVersion& version, std::string_view kind, const nlohmann::json& annotation) {
  // Also covers the null that ocr_answer leaves when the service sent no annotation; the extract
  // of an earlier reading then stays.
  if (!annotation.is_object()) return;
  if (const auto date = iso(annotation_date(kind, annotation))) version.date = *date;
  const auto indice = annotation.find("indice");
  const std::string candidate =
      indice != annotation.end() && indice->is_string()
          ? first_characters(common::trim_unicode_whitespace(indice->get_ref<const std::string&>()), 40)
          : std::string();
  // A "document" only fills an empty mark, while an "entree" also replaces a blank one or "?":
  // with candidate "B", " ? " becomes "B" and "A" stays "A".
  if (kind == "document" && version.indice.empty()) version.indice = candidate;
  if (kind == "entree" && !candidate.empty()) {
    const std::string_view current = common::trim_unicode_whitespace(version.indice);
    if (current.empty() || current == "?") version.indice = candidate;
  }
  version.extract = annotation;
}

}  // namespace management
