#include "procedure_cache/demand/package.hpp"

#include "procedure_cache/decode.hpp"
#include "procedure_cache/payload_members.hpp"
#include "procedure_cache/purged_sources.hpp"

#include <common/base64.hpp>
#include <common/json.hpp>
#include <common/record.hpp>
#include <reference_protocol/envelope.hpp>
#include <reference_protocol/fields.hpp>
#include <reference_protocol/procedure_assets.hpp>
#include <reference_protocol/procedures/validation.hpp>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace procedure_cache::demand {
namespace {

namespace procedures = reference_protocol::procedures;
namespace assets = reference_protocol::procedure_assets;
using nlohmann::json;
using procedure_cache::member;

constexpr std::string_view package_kind = "corvantile.procedure";

// The signed package read straight into its document: the kind and schema
// version are judged once read, any other member is skipped.
struct Package {
  std::optional<json> kind;
  std::optional<json> schema_version;
  std::optional<procedures::Document> document;
  static const common::Record<Package>& record();
};

const common::Record<Package>& Package::record() {
  static const common::Record<Package> record{"Package",
                                              {
                                                  common::optional("kind", &Package::kind),
                                                  common::optional("schemaVersion", &Package::schema_version),
                                                  common::optional("document", &Package::document),
                                              },
                                              common::UnknownFields::ignored, common::Forms::object_only};
  return record;
}

}  // namespace

procedures::Document package_document(std::string_view bytes, const json& item, std::string_view revision_id,
                                      const reference_protocol::VerifyingKey& key) {
  if (!procedure_cache::is_text(member(item, "sha256"), reference_protocol::hash(bytes)) ||
      !procedure_cache::is_integer(member(item, "size"), bytes.size()))
    throw invalid();
  const auto payload = reference_protocol::verify_payload_within(bytes, key, package_payload_cap);
  if (!payload) throw invalid();
  return package_payload(*payload, item, revision_id);
}

procedures::Document package_payload(std::string_view payload, const json& item, std::string_view revision_id) {
  Package package;
  try {
    // The strict reader: the text's syntax and uniqueness at any depth, then the record, no tree between.
    package = common::decode_strict<Package>(payload, package_payload_cap);
  } catch (const common::StrictJsonError&) {
    throw invalid();
  }
  if (!package.kind || !procedure_cache::is_text(&*package.kind, package_kind) || !package.schema_version ||
      !procedure_cache::is_integer(&*package.schema_version, 2) || !package.document)
    throw invalid();
  procedures::Document& document = *package.document;
  const json* announced = member(item, "document");
  if (document.revision_id != revision_id || announced == nullptr || assets::metadata(document) != *announced)
    throw invalid();
  return std::move(document);
}

std::vector<std::string> image_digests(const procedures::Document& document) {
  std::vector<std::string> digests;
  std::set<std::string_view> seen;
  for (const procedures::ImageAsset& image : assets::images(document)) {
    if (!image.data.empty() || !reference_protocol::valid_hash(image.sha256)) throw invalid();
    if (seen.insert(image.sha256).second) digests.push_back(image.sha256);
  }
  return digests;
}

void check_with_images(procedures::Document& document, const procedure_cache::ImageBytes& images) {
  // Filled in place, not in a copy, and detached again whatever the answer.
  std::vector<procedures::ImageAsset*> detached;
  for (procedures::ImageAsset& image : assets::images(document))
    if (image.data.empty()) detached.push_back(&image);
  struct Detach {
    std::vector<procedures::ImageAsset*>& images;
    ~Detach() {
      for (procedures::ImageAsset* image : images) std::string().swap(image->data);
    }
  } detach_again{detached};
  // Put in place from the received bytes themselves: the publication rules
  // decode every image and compare its SHA-256 with its name, so bytes that
  // are not the named image are refused there, and a hash taken here too
  // would only repeat theirs.
  for (procedures::ImageAsset* image : detached) {
    const auto found = images.find(image->sha256);
    if (found == images.end()) throw invalid();
    image->data = common::base64_encode(std::string_view(found->second));
  }
  if (procedures::validate(document, true)) throw invalid();
}

}  // namespace procedure_cache::demand
