// Geo plans and the chunks in which their source files travel: the payload
// kinds "geo_plan" and "geo_source", and the kilometre-point reader that the
// plan rule checks every object against.
//
//   geo::normalized_pk("PK 26+657");            // 26657 (metres)
//
//   // Cutting a stored file, the one rule every writer of chunks follows:
//   const geo::SourceFile file{id, "plan.pdf", sha256_hex, "pdf"};
//   for (std::uint64_t i = 0; i < geo::chunk_count(bytes.size()); ++i)
//     journal(*geo::cut_chunk(file, bytes, i));   // under chunk.entity()
//
//   // Reassembling the chunks of one source, in index order:
//   if (auto whole = geo::complete_source(chunks)) use(whole->bytes, whole->sha256);
//
// Plain values and pure functions: no I/O, no state. The rules answer false,
// nothing or a value; none of them throws.
#pragma once

#include <common/record.hpp>
#include <common/uuid.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sync_protocol::geo {

/// The position in metres (kilometres × 1000 + metres) that a kilometre-point
/// text gives: "PK" and "km" (exact case, repeated) around kilometre digits,
/// then "+" and three digits of metres, or "," or "." and one to three digits
/// of a kilometre's fraction; nothing when the text is no such point or the
/// value does not fit in 64 bits.
std::optional<std::uint64_t> normalized_pk(std::string_view text);

/// Whether a plan object sits on a track, and so may also hang on a switch:
/// a joint, or a shape beginning "epi-" or one of the 16 track-side balise,
/// detector, pedal and counting-point shapes (exact, case-sensitive).
bool on_rail(const nlohmann::json& object);

/// Bytes of every chunk but the last (256 KiB).
inline constexpr std::uint64_t chunk_bytes = 262'144;
/// The largest source file (100 MiB, 400 chunks).
inline constexpr std::uint64_t max_source_bytes = 104'857'600;
/// Most characters of a chunk's `data`: one above a full chunk's 349,528.
inline constexpr std::size_t max_chunk_data = 349'529;

/// Chunks of a file of `size` bytes: size / chunk_bytes, rounded up.
std::uint64_t chunk_count(std::uint64_t size);

/// The bytes of one chunk within its file.
struct ChunkRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

/// Chunk `index` of a file of `size` bytes: from index × chunk_bytes, at most
/// chunk_bytes long; nothing when the file has no such chunk.
std::optional<ChunkRange> chunk_range(std::uint64_t size, std::uint64_t index);

/// One chunk of one source file, synchronised as its own record.
struct GeoSource {
  common::Uuid source_id;  // the file's `id` in `geo_sources`
  std::string name;        // the file's name
  std::string hash;        // SHA-256 of the whole file, lower-case hexadecimal
  std::string kind;        // "md", "pdf", "png", "jpg", "jpeg" or "xlsx"
  std::uint64_t size = 0;  // bytes of the whole file
  std::uint64_t index = 0;
  std::string data;  // this chunk's bytes in padded standard base64

  /// The nine tests of a chunk: the size of the file, the index within its
  /// count, the name (255 bytes, no NUL, "/" or "\"), the kind, the hash
  /// form, the length of `data` before decoding it, strict base64, and the
  /// decoded length against the chunk's range.
  bool valid() const;

  /// What `data` decodes to under strict base64; checks nothing else.
  std::optional<std::vector<std::uint8_t>> bytes() const;

  /// Whether the chunk passes `valid` with `size` the length of `file` and
  /// `data` decoding to exactly `file`'s slice for its index: one pass over
  /// `data`, compared as it decodes.
  bool is_slice_of(std::span<const std::uint8_t> file) const;

  /// The chunk's entity identifier: the first 16 bytes of the SHA-256 of
  /// "geo:<sourceId>:<index>". Depends on those two only.
  common::Uuid entity() const { return entity_of(source_id, index); }
  static common::Uuid entity_of(const common::Uuid& source_id, std::uint64_t index);

  static const common::Record<GeoSource>& record();
  friend bool operator==(const GeoSource& a, const GeoSource& b) { return common::record_equal(a, b); }
};

/// A stored source file as its chunks name it.
struct SourceFile {
  common::Uuid id;
  std::string name;
  std::string hash;  // SHA-256 of the bytes, lower-case hexadecimal
  std::string kind;
};

/// Chunk `index` of the file whose bytes are `bytes`: the file's fields,
/// `size` the length of `bytes`, `data` the base64 of the chunk's range.
/// Nothing when the file has no such chunk. Every writer of chunks cuts here.
std::optional<GeoSource> cut_chunk(const SourceFile& file, std::span<const std::uint8_t> bytes, std::uint64_t index);

/// Every chunk of the file, in index order.
std::vector<GeoSource> cut_source(const SourceFile& file, std::span<const std::uint8_t> bytes);

struct CompleteSource {
  std::vector<std::uint8_t> bytes;
  std::string sha256;  // of `bytes`, lower-case hexadecimal: the chunks' `hash`
};

/// A file put together chunk by chunk, each chunk decoded once, straight
/// into the file's bytes. Reserves the declared size once the first chunk
/// passes its field tests (at most `max_source_bytes`).
class SourceAssembly {
 public:
  /// Whether `chunk` is valid (as `GeoSource::valid`); when it is also the
  /// next chunk of the file begun by the first one, its bytes are appended,
  /// otherwise the assembly is spoilt and `finish` gives nothing.
  bool add(const GeoSource& chunk);
  /// The file, once all its chunks are in, in order, and hash to `hash`.
  std::optional<CompleteSource> finish() &&;

 private:
  GeoSource first_;  // the first chunk's fields, without its data
  std::uint64_t added_ = 0;
  bool spoilt_ = false;
  std::vector<std::uint8_t> bytes_;
};

/// The file that the chunks of one source, given in index order, make up;
/// nothing when one is missing, out of place, invalid or of another file, or
/// when the bytes do not hash to the declared `hash`. Reserves the declared
/// size only once the first chunk and the count are checked.
std::optional<CompleteSource> complete_source(std::span<const GeoSource> chunks);

/// The plan document, written by the front end and checked by `valid`.
struct GeoPlan {
  nlohmann::json document;  // any value is read; the rule expects an object

  /// Whether the document is a sound shared plan: its flags, names and
  /// identifiers, at most 10,000 objects with unique identities, sound
  /// geometry and kilometre points, references to objects of the plan,
  /// evidence citing its sources, and at most 100 well-formed sources.
  bool valid() const;

  static const common::Record<GeoPlan>& record();
  friend bool operator==(const GeoPlan& a, const GeoPlan& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::geo
