// Fuzzes the geo, document and map records. The first byte picks the record
// (a geo source chunk, a geo plan, a project document, a map feature); the
// rest is JSON text, read on every road and, inside a payload whose `data`
// comes before its `kind`, as a received payload is; the payload check must
// answer the record's own rule. A record read then runs its rules:
// - a chunk: its check against its bytes and the cut of those bytes, its
//   identifier, the reassembly of a one-chunk file, and its comparison with
//   a file holding its bytes, or one changed byte, at its range;
// - a document: the change rule over itself and through its tombstone, and
//   the sources of its versions;
// - a feature: the change rule over itself by its last writer.
// The text is also read as a kilometre point, whose canonical spelling must
// read back to the same value.
#include "roads.hpp"

#include "sync_protocol/geo.hpp"
#include "sync_protocol/payload.hpp"
#include "sync_protocol/project_document.hpp"
#include "sync_protocol/project_map.hpp"

#include <common/base64.hpp>
#include <common/hash.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace geo = sync_protocol::geo;
namespace pd = sync_protocol::project_document;
using sync_protocol::project_map::MapFeature;

constexpr std::size_t max_input = 1 << 20;

bool rule(const geo::GeoSource& chunk) { return chunk.valid(); }
bool rule(const geo::GeoPlan& plan) { return plan.valid(); }
bool rule(const pd::ProjectDocument& document) { return document.valid(); }
bool rule(const MapFeature& feature) { return !feature.issue(); }

void exercise(const geo::GeoSource& chunk) {
  const bool valid = chunk.valid();
  const auto bytes = chunk.bytes();
  if (valid) {
    fuzz_roads::check(bytes.has_value());
    const geo::SourceFile file{chunk.source_id, chunk.name, chunk.hash, chunk.kind};
    fuzz_roads::check(bytes->size() == geo::chunk_range(chunk.size, chunk.index)->length);
    if (chunk.size == bytes->size()) {  // the whole file in one chunk
      const auto again = geo::cut_chunk(file, *bytes, 0);
      fuzz_roads::check(again && *again == chunk);
      const auto whole = geo::complete_source(std::span(&chunk, 1));
      const std::string digest = common::sha256_hex(
          std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      fuzz_roads::check(whole.has_value() == (digest == chunk.hash));
    }
  }
  fuzz_roads::check(chunk.entity() == geo::GeoSource::entity_of(chunk.source_id, chunk.index));
  // The comparison as it decodes answers as the decoding and the check do.
  if (bytes) fuzz_roads::check(common::base64_decodes_to(chunk.data, *bytes));
  if (chunk.size <= max_input) {
    std::vector<std::uint8_t> file(chunk.size, 0);
    const auto range = geo::chunk_range(chunk.size, chunk.index);
    if (valid)
      std::copy(bytes->begin(), bytes->end(), file.begin() + static_cast<std::ptrdiff_t>(range->offset));
    fuzz_roads::check(chunk.is_slice_of(file) == valid);
    if (valid) {
      file[range->offset] ^= 1;
      fuzz_roads::check(!chunk.is_slice_of(file));
    }
  }
}

void exercise(const geo::GeoPlan&) {}

void exercise(const pd::ProjectDocument& document) {
  const bool valid = document.valid();
  const auto unchanged = document.change_allowed(&document, document.created_by, true);
  if (!valid) {
    fuzz_roads::check(unchanged == "document_invalid");
    return;
  }
  fuzz_roads::check(unchanged == (document.deleted ? std::optional<std::string_view>("document_deleted") : std::nullopt));
  fuzz_roads::check(document.change_allowed(&document, document.created_by, false) == "document_manager_required");
  const pd::ProjectDocument stone = document.tombstone();
  fuzz_roads::check(stone.valid());
  if (!document.deleted) fuzz_roads::check(!stone.change_allowed(&document, "anyone", true));
  for (const pd::DocumentVersion& version : document.versions) {
    const auto cited = version.sources();
    fuzz_roads::check(cited.size() == (version.text_source_id ? 2u : 1u) && cited[0].first == version.source_id);
  }
}

void exercise(const MapFeature& feature) {
  const auto issue = feature.issue();
  const auto unchanged = feature.change_allowed(&feature, feature.updated_by, true);
  fuzz_roads::check(unchanged == (issue ? std::optional<std::string_view>("map_invalid") : std::nullopt));
}

template <class T>
void fuzz(std::string_view text, std::string_view kind) {
  fuzz_roads::check_roads<T>(text);
  std::optional<T> record;
  try {
    record = common::from_text<T>(text);
  } catch (const common::ReadError&) {
  }
  const std::string payload = "{\"data\":" + std::string(text) + ",\"kind\":\"" + std::string(kind) + "\"}";
  fuzz_roads::check_roads<sync_protocol::Payload>(payload);
  if (!record) return;  // a text that is no record may still make some payload
  try {
    const auto received = common::from_text<sync_protocol::Payload>(payload);
    const T* inside = received.get_if<T>();
    fuzz_roads::check(inside != nullptr && *inside == *record);
    fuzz_roads::check(received.validate() == rule(*inside));
  } catch (const common::ReadError&) {
    // White space the record allows around it is allowed inside too; only
    // a record nested too deep to be wrapped is refused here.
  }
  exercise(*record);
}

void kilometre_point(std::string_view text) {
  const auto metres = geo::normalized_pk(text);
  if (!metres) return;
  const std::string metres_text = std::to_string(*metres % 1000);
  const std::string canonical =
      std::to_string(*metres / 1000) + "+" + std::string(3 - metres_text.size(), '0') + metres_text;
  fuzz_roads::check(geo::normalized_pk(canonical) == metres);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: fuzz<geo::GeoSource>(text, "geo_source"); break;
    case 1: fuzz<geo::GeoPlan>(text, "geo_plan"); break;
    case 2: fuzz<pd::ProjectDocument>(text, "project_document"); break;
    default: fuzz<MapFeature>(text, "map_feature"); break;
  }
  kilometre_point(text);
  return 0;
}
