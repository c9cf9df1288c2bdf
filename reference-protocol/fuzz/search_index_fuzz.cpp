// Index blobs and descriptors through validate_search: any bytes against any
// descriptor are refused with a message or accepted; an accepted index,
// written back, is accepted again as the same index.
//
// Input: one flag byte, a descriptor as JSON, a NUL byte, then the blob.
// Flag bit 0 announces the blob's own length and digest (so that the checks
// past the digest are reached); bit 1 takes the file, source, pipeline and
// pages from the blob's own members where it has them.
#include "reference_protocol/fields.hpp"
#include "reference_protocol/search/index.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using reference_protocol::search::SearchDescriptor;

void announce(SearchDescriptor& descriptor, std::string_view blob) {
  descriptor.size = blob.size();
  descriptor.sha256 = reference_protocol::hash(blob);
}

void take_members(SearchDescriptor& descriptor, std::string_view blob) {
  const nlohmann::json read = nlohmann::json::parse(blob, nullptr, false);
  if (!read.is_object()) return;
  try {
    descriptor.file_id = read.value("fileId", descriptor.file_id);
    descriptor.source_sha = read.value("sourceSha", descriptor.source_sha);
    descriptor.pipeline = read.value("pipeline", descriptor.pipeline);
    descriptor.pages = read.value("pages", descriptor.pages);
    descriptor.total_pages = read.value("totalPages", descriptor.total_pages);
  } catch (const nlohmann::json::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = input.find('\0');
  if (cut == std::string_view::npos) return 0;
  const std::string_view blob = input.substr(cut + 1);

  SearchDescriptor descriptor;
  try {
    descriptor = common::from_text<SearchDescriptor>(input.substr(0, cut));
  } catch (const std::exception&) {
  }
  if (flags & 2) take_members(descriptor, blob);
  if (flags & 1) announce(descriptor, blob);

  const auto index = reference_protocol::search::validate_search(blob, descriptor);
  if (!index) {
    if (index.error().message.empty()) std::abort();
    return 0;
  }
  const std::string written = common::to_text(*index);
  announce(descriptor, written);
  const auto again = reference_protocol::search::validate_search(written, descriptor);
  if (!again || !(*again == *index)) std::abort();
  return 0;
}
