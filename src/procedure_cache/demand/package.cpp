#include "procedure_cache/demand/package.hpp"

#include "procedure_cache/decode.hpp"
#include "procedure_cache/payload_members.hpp"
#include "procedure_cache/purged_sources.hpp"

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
                                      const common::VerifyingKey& key) {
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

void ReceivedImages::add(const std::string& digest, std::string bytes) {
  if (reference_protocol::hash(bytes) != digest) throw invalid();
  bytes_.emplace(digest, std::move(bytes));
}

void check_with_images(const procedures::Document& document, const ReceivedImages& images) {
  // The bytes are judged as the Base64 the filled document would carry, and
  // their digests, taken as they were received, are not taken again. An
  // image not received stays detached, and an image without bytes has no type.
  const procedures::DetachedBytes detached = [&](std::string_view sha256) -> std::optional<std::string_view> {
    const auto found = images.bytes().find(std::string(sha256));
    return found == images.bytes().end() ? std::nullopt : std::optional<std::string_view>(found->second);
  };
  if (procedures::validate(document, true, detached)) throw invalid();
}

}  // namespace procedure_cache::demand
