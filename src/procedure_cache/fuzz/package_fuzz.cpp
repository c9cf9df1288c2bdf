// Fuzzes the checks of a downloaded document package after its signature:
// the input is a catalogue item's JSON, a line feed, then the package
// payload. The item's announced metadata is taken from the input when it
// reads, so that the metadata equality is reached with both outcomes. An
// accepted document has the asked revision and its image list holds each
// digest once, of the hash syntax; bytes that match no digest are refused
// as they are received, the image check without them refuses a document
// showing any image and leaves the document as it was given. Every refusal
// is the one Validation refusal, and the strict reading refuses and gives
// what reading the package through a tree did.
#include "procedure_cache/demand/package.hpp"
#include "procedure_cache/purged_sources.hpp"

#include "common/json.hpp"
#include "common/record.hpp"
#include "domain/app_error.hpp"

#include <nlohmann/json.hpp>
#include <reference_protocol/procedure_assets.hpp>

#include <reference_protocol/fields.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t max_input = 1 << 20;

bool refused_as_invalid(const domain::AppError& error) {
  return error.kind() == domain::ErrorKind::Validation && error.message() == procedure_cache::invalid_message;
}

using reference_protocol::procedures::Document;

// The package read through a tree, then into its document: what the strict
// reading must agree with.
std::optional<Document> through_tree(std::string_view payload, const nlohmann::json& item) {
  try {
    const nlohmann::json package = common::parse_json(payload);
    if (!package.is_object()) return std::nullopt;
    const auto kind = package.find("kind");
    const auto version = package.find("schemaVersion");
    const auto document = package.find("document");
    if (kind == package.end() || !kind->is_string() || *kind != "corvantile.procedure" || version == package.end() ||
        !version->is_number_integer() || *version != 2 || document == package.end())
      return std::nullopt;
    Document read = common::from_value<Document>(*document);
    const auto announced = item.is_object() ? item.find("document") : item.end();
    if (read.revision_id != "rev-1" || !item.is_object() || announced == item.end() ||
        reference_protocol::procedure_assets::metadata(read) != *announced)
      return std::nullopt;
    return read;
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  if (split == std::string_view::npos) return 0;
  nlohmann::json item;
  try {
    item = common::parse_json(input.substr(0, split));
  } catch (const common::ReadError&) {
    return 0;
  }
  namespace demand = procedure_cache::demand;
  const std::optional<Document> read_through_tree = through_tree(input.substr(split + 1), item);
  std::optional<Document> document;
  try {
    document = demand::package_payload(input.substr(split + 1), item, "rev-1");
  } catch (const domain::AppError& error) {
    if (!refused_as_invalid(error) || read_through_tree) __builtin_trap();
    return 0;
  }
  if (document->revision_id != "rev-1" || !read_through_tree || !(*read_through_tree == *document)) __builtin_trap();
  try {
    const std::vector<std::string> digests = demand::image_digests(*document);
    std::set<std::string> seen;
    for (const std::string& digest : digests)
      if (!reference_protocol::valid_hash(digest) || !seen.insert(digest).second) __builtin_trap();
    try {
      demand::ReceivedImages images;
      for (const std::string& digest : digests) images.add(digest, "\x89PNG");
      if (!digests.empty()) __builtin_trap();
    } catch (const domain::AppError& error) {
      if (!refused_as_invalid(error)) __builtin_trap();
    }
    try {
      demand::check_with_images(*document, {});
      if (!digests.empty()) __builtin_trap();
    } catch (const domain::AppError& error) {
      if (!refused_as_invalid(error)) __builtin_trap();
    }
  } catch (const domain::AppError& error) {
    if (!refused_as_invalid(error)) __builtin_trap();
  }
  if (!(*document == *read_through_tree)) __builtin_trap();  // left as it was read
  return 0;
}
