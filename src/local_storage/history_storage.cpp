// History blobs: zlib at level 1 when it makes the document smaller, the
// bytes as they are otherwise; unpacking inflates at most the declared length
// plus one byte, so a stream that claims less than it holds is caught early.
#include "local_storage/history_storage.hpp"

#include "common/hash.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>

namespace history_storage {
namespace {

constexpr std::string_view magic = "CVSHIST1";
constexpr std::size_t header_size = 49;
constexpr std::size_t flag_offset = 8;
constexpr std::size_t length_offset = 9;
constexpr std::size_t digest_offset = 17;
constexpr std::uint8_t flag_stored = 0;
constexpr std::uint8_t flag_zlib = 1;
constexpr std::size_t input_buffer_size = 32768;

struct Inflater {
  z_stream stream{};
  Inflater() {
    if (inflateInit(&stream) != Z_OK) throw Error("zlib: initialisation failed");
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() { inflateEnd(&stream); }
};

std::string zlib_error(const z_stream& stream, const char* fallback) {
  return std::string("zlib: ") + (stream.msg ? stream.msg : fallback);
}

// Inflates `payload`, handing each piece that comes out to `take`, and stops
// once `ceiling` bytes came out. Throws the decompressor's error for a
// corrupt stream or one cut short; a stream followed by other bytes is left
// for the caller to notice. Answers how many bytes came out.
template <class Take>
std::uint64_t inflate_at_most(std::span<const std::uint8_t> payload, std::uint64_t ceiling, std::uint64_t& consumed,
                              Take take) {
  Inflater inflater;
  z_stream& stream = inflater.stream;
  std::uint64_t produced = 0;
  std::array<std::uint8_t, 65536> piece{};
  std::size_t fed = 0;
  int result = Z_OK;
  while (result != Z_STREAM_END && produced < ceiling) {
    if (stream.avail_in == 0 && fed < payload.size()) {
      const std::size_t size = std::min(input_buffer_size, payload.size() - fed);
      stream.next_in = const_cast<Bytef*>(payload.data() + fed);
      stream.avail_in = static_cast<uInt>(size);
      fed += size;
    }
    const auto room = static_cast<uInt>(std::min<std::uint64_t>(piece.size(), ceiling - produced));
    stream.next_out = piece.data();
    stream.avail_out = room;
    result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t out = room - stream.avail_out;
    take(std::span<const std::uint8_t>(piece.data(), out));
    produced += out;
    if (result == Z_NEED_DICT) throw Error(zlib_error(stream, "preset dictionary required"));
    if (result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR)
      throw Error(zlib_error(stream, "corrupt stream"));
    if (result == Z_BUF_ERROR && stream.avail_in == 0 && fed == payload.size())
      throw Error("zlib: unexpected end of stream");
  }
  consumed = stream.total_in;
  return produced;
}

// Whether the zlib stream `payload` inflates to exactly `document` and ends
// with it: what unpacking the blob would prove, compared piece by piece.
bool inflates_to(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> document) {
  std::uint64_t consumed = 0;
  std::size_t at = 0;
  bool same = true;
  const auto compare = [&](std::span<const std::uint8_t> piece) {
    same = same && piece.size() <= document.size() - at &&
           std::ranges::equal(piece, document.subspan(at, piece.size()));
    at += same ? piece.size() : 0;
  };
  const std::uint64_t produced = inflate_at_most(payload, document.size() + 1, consumed, compare);
  return same && produced == document.size() && consumed == payload.size();
}

std::uint64_t get_le64(const std::uint8_t* in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

void put_le64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i, value >>= 8) out[i] = static_cast<std::uint8_t>(value);
}

}  // namespace

std::vector<std::uint8_t> pack(std::span<const std::uint8_t> document) {
  if (document.size() > max_document_size) throw Error();
  return pack(document, common::sha256(document));
}

std::vector<std::uint8_t> pack(std::span<const std::uint8_t> document, const common::Sha256Digest& digest) {
  if (document.size() > max_document_size) throw Error();

  // The stream goes to an uninitialised buffer (only what zlib writes is
  // touched); the blob is then allocated once, at its final size.
  uLongf compressed_size = compressBound(static_cast<uLong>(document.size()));
  const std::unique_ptr<std::uint8_t[]> compressed(new std::uint8_t[compressed_size]);
  if (compress2(compressed.get(), &compressed_size, document.data(), static_cast<uLong>(document.size()), 1) != Z_OK)
    throw Error("zlib: compression failed");
  const bool shrinks = compressed_size < document.size();
  const std::span<const std::uint8_t> payload =
      shrinks ? std::span<const std::uint8_t>(compressed.get(), compressed_size) : document;

  std::vector<std::uint8_t> blob;
  blob.reserve(header_size + payload.size());
  blob.resize(header_size);
  blob.insert(blob.end(), payload.begin(), payload.end());
  std::copy(magic.begin(), magic.end(), blob.begin());
  blob[flag_offset] = shrinks ? flag_zlib : flag_stored;
  put_le64(blob.data() + length_offset, document.size());
  std::copy(digest.begin(), digest.end(), blob.begin() + digest_offset);

  // The blob unpacks to the document: its header is the one just written,
  // and equal bytes have the digest it holds.
  if (shrinks && !inflates_to(payload, document)) throw Error();
  return blob;
}

std::vector<std::uint8_t> unpack(std::span<const std::uint8_t> blob) {
  if (blob.size() < header_size || !std::equal(magic.begin(), magic.end(), blob.begin())) throw Error();
  const std::uint64_t length = get_le64(blob.data() + length_offset);
  if (length > max_document_size) throw Error();
  const auto payload = blob.subspan(header_size);

  std::vector<std::uint8_t> candidate;
  switch (blob[flag_offset]) {
    case flag_stored:
      candidate.assign(payload.begin(), payload.end());
      break;
    case flag_zlib: {
      std::uint64_t consumed = 0;
      candidate.reserve(static_cast<std::size_t>(length + 1));  // address space only until written
      inflate_at_most(payload, length + 1, consumed, [&](std::span<const std::uint8_t> piece) {
        candidate.insert(candidate.end(), piece.begin(), piece.end());
      });
      if (consumed != payload.size()) throw Error();
      break;
    }
    default:
      throw Error();
  }
  if (candidate.size() != length) throw Error();
  const common::Sha256Digest digest = common::sha256(candidate);
  if (!std::equal(digest.begin(), digest.end(), blob.begin() + digest_offset)) throw Error();
  return candidate;
}

}  // namespace history_storage
