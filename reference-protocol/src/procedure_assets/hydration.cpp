// Filling detached images from an image store, and the catalogue summary.
#include "reference_protocol/procedure_assets.hpp"

#include "common/base64.hpp"
#include "common/hash.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace reference_protocol::procedure_assets {

// Works in place and stops at the first refusal, so images filled before it keep their data. An
// empty optional means that the walk reached the end.
std::optional<std::string_view> hydrate(procedures::Document& document, const Lookup& lookup) {
  for (procedures::ImageAsset& image : images(document)) {
    // Data already present is left as it is, with no lookup and no digest check here.
    if (!image.data.empty()) continue;
    procedures::Answer<Bytes> bytes = lookup(image.sha256);
    if (!bytes) return bytes.refusal;
    const std::string_view view(reinterpret_cast<const char*>(bytes.value->data()), bytes.value->size());
    // The digest covers the raw bytes and is compared before data is set, so a mismatch leaves
    // this image empty.
    if (common::sha256_hex(view) != image.sha256) return "Empreinte image invalide";
    image.data = common::base64_encode(*bytes.value);
  }
  return std::nullopt;
}

nlohmann::json metadata(const procedures::Document& document) {
  nlohmann::json summary = nlohmann::json::object();
  summary["schemaVersion"] = 1;
  summary["procedureId"] = document.procedure_id;
  summary["revisionId"] = document.revision_id;
  summary["reference"] = document.reference;
  summary["title"] = document.title;
  summary["version"] = document.version;
  summary["family"] = document.family;
  summary["effectiveAt"] = document.effective_at ? nlohmann::json(*document.effective_at) : nlohmann::json(nullptr);
  // Stays an empty array whatever sections the document holds.
  summary["sections"] = nlohmann::json::array();
  return summary;
}

}  // namespace reference_protocol::procedure_assets
