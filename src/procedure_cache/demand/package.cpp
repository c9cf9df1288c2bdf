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

#include <set>

namespace commands::procedures::demand {
namespace {

namespace procedures = reference_protocol::procedures;
namespace assets = reference_protocol::procedure_assets;
using nlohmann::json;
using procedure_cache::member;

constexpr std::string_view package_kind = "corvantile.procedure";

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
  json package;
  try {
    package = common::parse_json(payload);
  } catch (const common::ReadError&) {
    throw invalid();
  }
  if (!procedure_cache::is_text(member(package, "kind"), package_kind) ||
      !procedure_cache::is_integer(member(package, "schemaVersion"), 2))
    throw invalid();
  const json* document_value = member(package, "document");
  if (document_value == nullptr) throw invalid();
  procedures::Document document;
  try {
    document = common::from_value<procedures::Document>(*document_value);
  } catch (const common::ReadError&) {
    throw invalid();
  }
  const json* announced = member(item, "document");
  if (document.revision_id != revision_id || announced == nullptr || assets::metadata(document) != *announced)
    throw invalid();
  return document;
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

void check_with_images(const procedures::Document& document, const procedure_cache::ImageBytes& images) {
  procedures::Document copy = document;
  const assets::Lookup lookup = [&](std::string_view sha256) -> procedures::Answer<assets::Bytes> {
    const auto found = images.find(std::string(sha256));
    if (found == images.end()) return procedures::Answer<assets::Bytes>::refused("Image absente");
    return {assets::Bytes(found->second.begin(), found->second.end()), {}};
  };
  if (assets::hydrate(copy, lookup) || procedures::validate(copy, true)) throw invalid();
}

}  // namespace commands::procedures::demand
