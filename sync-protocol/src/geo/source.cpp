// Geo source chunks: the declaration, the nine tests of a chunk, its entity
// identifier, the cutting of a stored file and the reassembly of a file from
// its chunks.
#include "sync_protocol/geo.hpp"

#include <common/base64.hpp>
#include <common/hash.hpp>

#include <algorithm>
#include <array>
#include <string>

namespace sync_protocol::geo {
namespace {

// Splits a file into base64 chunks and rebuilds it from them. The field tests run before any
// decoding, because the expected decoded length is derived from a size and an index that must
// already be in range. cut_chunk and cut_source go one way. SourceAssembly goes the other: add
// takes the chunks in index order, then finish consumes the assembly and compares the SHA-256 of
// the whole with the declared hash. complete_source runs that sequence over a list already in
// memory.
constexpr std::array<std::string_view, 6> source_kinds = {"md", "pdf", "png", "jpg", "jpeg", "xlsx"};

bool name_ok(std::string_view name) {
  // The length 3 is given because the set starts with NUL; built from the bare literal the view
  // would be empty and no character would be refused.
  return name.size() <= 255 && name.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos;
}

// Tests 1 to 7 of `valid`: everything but the decoding.
bool fields_valid(const GeoSource& chunk) {
  if (chunk.size < 1 || chunk.size > max_source_bytes) return false;
  // Passing this test is what lets append_decoded and is_slice_of dereference chunk_range
  // unchecked.
  if (chunk.index >= chunk_count(chunk.size)) return false;
  if (!name_ok(chunk.name)) return false;
  if (std::ranges::find(source_kinds, chunk.kind) == source_kinds.end()) return false;
  if (!common::is_sha256_hex(chunk.hash)) return false;
  return chunk.data.size() <= max_chunk_data;
}

// Tests 8 and 9 as the decoding goes: the chunk's bytes appended to `out`, or
// `out` left as it was.
bool append_decoded(const GeoSource& chunk, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  if (!common::base64_decode_append(chunk.data, out)) return false;
  // The vector may already hold earlier chunks, so the length is counted from `start`, and a wrong
  // length removes this chunk's bytes alone.
  if (out.size() - start != chunk_range(chunk.size, chunk.index)->length) {
    out.resize(start);
    return false;
  }
  return true;
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// Rounds up without adding to `size`, so nothing can overflow. A size of 2 * chunk_bytes + 1 gives
// 2 plus 1 for the remainder, so 3; size 0 gives 0.
std::uint64_t chunk_count(std::uint64_t size) { return size / chunk_bytes + (size % chunk_bytes != 0 ? 1 : 0); }

std::optional<ChunkRange> chunk_range(std::uint64_t size, std::uint64_t index) {
  if (index >= chunk_count(size)) return std::nullopt;
  const std::uint64_t offset = index * chunk_bytes;
  // The index test keeps `offset` below `size`, so the subtraction cannot wrap. For a size of 2 *
  // chunk_bytes + 1, index 2 has length 1.
  return ChunkRange{offset, std::min(size - offset, chunk_bytes)};
}

bool GeoSource::valid() const {
  if (!fields_valid(*this)) return false;
  std::vector<std::uint8_t> decoded;
  return append_decoded(*this, decoded);
}

// Runs none of the tests of `valid`, so a result does not show that the chunk has its expected
// length.
std::optional<std::vector<std::uint8_t>> GeoSource::bytes() const { return common::base64_decode(data); }

bool GeoSource::is_slice_of(std::span<const std::uint8_t> file) const {
  if (!fields_valid(*this) || size != file.size()) return false;
  // The range comes from the chunk's own size; its equality with the file's size keeps the subspan
  // inside `file`.
  const ChunkRange range = *chunk_range(size, index);
  return common::base64_decodes_to(data, file.subspan(range.offset, range.length));
}

common::Uuid GeoSource::entity_of(const common::Uuid& source_id, std::uint64_t index) {
  // Only the source and the index are hashed, so a position keeps its identifier whatever the
  // chunk contains. The digest is cut to the identifier's length.
  const common::Sha256Digest digest = common::sha256("geo:" + source_id.to_string() + ":" + std::to_string(index));
  common::Uuid::Bytes bytes{};
  std::copy_n(digest.begin(), bytes.size(), bytes.begin());
  return common::Uuid(bytes);
}

std::optional<GeoSource> cut_chunk(const SourceFile& file, std::span<const std::uint8_t> bytes, std::uint64_t index) {
  // `bytes` must be the whole file, since size and offsets come from its length. The hash is
  // copied from `file`, not computed here.
  const auto range = chunk_range(bytes.size(), index);
  if (!range) return std::nullopt;
  return GeoSource{file.id,     file.name, file.hash, file.kind, bytes.size(), index,
                   common::base64_encode(bytes.subspan(range->offset, range->length))};
}

std::vector<GeoSource> cut_source(const SourceFile& file, std::span<const std::uint8_t> bytes) {
  std::vector<GeoSource> chunks;
  const std::uint64_t count = chunk_count(bytes.size());
  chunks.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) chunks.push_back(*cut_chunk(file, bytes, i));
  return chunks;
}

bool SourceAssembly::add(const GeoSource& chunk) {
  if (!fields_valid(chunk)) {
    spoilt_ = true;
    return false;
  }
  // After chunks 0 and 1, added_ is 2 and only index 2 fits; a repeated 1 spoils the assembly for
  // good.
  const bool next = !spoilt_ && chunk.index == added_ &&
                    (added_ == 0 || (chunk.source_id == first_.source_id && chunk.hash == first_.hash &&
                                     chunk.size == first_.size && chunk.kind == first_.kind &&
                                     chunk.name == first_.name));
  if (!next) {
    spoilt_ = true;
    // The result tells whether the chunk itself is valid, not whether it was appended. A valid
    // chunk out of order returns true, and the failure shows in `finish`.
    return chunk.valid();
  }
  if (added_ == 0) {
    first_ = GeoSource{chunk.source_id, chunk.name, chunk.hash, chunk.kind, chunk.size, chunk.index, {}};
    // fields_valid has bounded the size by max_source_bytes, which also bounds this reservation.
    bytes_.reserve(chunk.size);
  }
  // The chunk's decoding, its last two tests and its appending are one pass.
  if (!append_decoded(chunk, bytes_)) {
    spoilt_ = true;
    return false;
  }
  ++added_;
  return true;
}

// Moves the bytes out, hence the rvalue qualifier: the assembly is spent afterwards.
std::optional<CompleteSource> SourceAssembly::finish() && {
  if (spoilt_ || added_ == 0 || added_ != chunk_count(first_.size)) return std::nullopt;
  CompleteSource whole{std::move(bytes_), {}};
  whole.sha256 = common::sha256_hex(as_text(whole.bytes));
  if (whole.sha256 != first_.hash) return std::nullopt;
  return whole;
}

std::optional<CompleteSource> complete_source(std::span<const GeoSource> chunks) {
  // The first chunk is checked before its size is used, and a list of the wrong length is refused
  // before any decoding.
  if (chunks.empty() || !fields_valid(chunks.front()) || chunks.size() != chunk_count(chunks.front().size))
    return std::nullopt;
  SourceAssembly assembly;
  for (const GeoSource& chunk : chunks)
    if (!assembly.add(chunk)) return std::nullopt;
  return std::move(assembly).finish();
}

const common::Record<GeoSource>& GeoSource::record() {
  static const common::Record<GeoSource> record{"GeoSource", {
      common::required("sourceId", &GeoSource::source_id),
      common::required("name", &GeoSource::name),
      common::required("hash", &GeoSource::hash),
      common::required("kind", &GeoSource::kind),
      common::required("size", &GeoSource::size),
      common::required("index", &GeoSource::index),
      common::required("data", &GeoSource::data),
  }};
  return record;
}

}  // namespace sync_protocol::geo
