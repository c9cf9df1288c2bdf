#include "common/base64.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define COMMON_BASE64_AVX2 1
#endif

namespace common {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> values = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}();

// The two letters of each 12-bit value, first letter in the low byte: stored
// as words, the first letter comes first.
static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
constexpr std::array<std::uint16_t, 4096> letter_pairs = [] {
  std::array<std::uint16_t, 4096> table{};
  for (int value = 0; value < 4096; ++value)
    table[value] = static_cast<std::uint16_t>(static_cast<unsigned char>(alphabet[value >> 6]) |
                                              static_cast<unsigned char>(alphabet[value & 0x3f]) << 8);
  return table;
}();

}  // namespace

void base64_append(std::string& text, std::span<const std::uint8_t> bytes) {
  const std::size_t start = text.size();
  const std::size_t size = start + base64_length(bytes.size());
  // The length is returned as computed: this library hands the operation its
  // new capacity, which may be larger.
  text.resize_and_overwrite(size, [&](char* const letters, std::size_t) {
    char* out = letters + start;
    const std::uint8_t* in = bytes.data();
    for (const std::uint8_t* const full_end = in + bytes.size() / 3 * 3; in != full_end; in += 3, out += 4) {
      const std::uint32_t group = static_cast<std::uint32_t>(in[0]) << 16 | in[1] << 8 | in[2];
      const std::uint32_t four = letter_pairs[group >> 12] | static_cast<std::uint32_t>(letter_pairs[group & 0xfff]) << 16;
      std::memcpy(out, &four, sizeof four);
    }
    if (const std::size_t rest = bytes.size() % 3; rest > 0) {
      const std::uint32_t group = in[0] << 16 | (rest == 2 ? in[1] << 8 : 0);
      out[0] = alphabet[(group >> 18) & 0x3f];
      out[1] = alphabet[(group >> 12) & 0x3f];
      out[2] = rest == 2 ? alphabet[(group >> 6) & 0x3f] : '=';
      out[3] = '=';
    }
    return size;
  });
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  base64_append(text, bytes);
  return text;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  if (!base64_decode_append(text, bytes)) return std::nullopt;
  return bytes;
}

namespace {

#ifdef COMMON_BASE64_AVX2
// Decodes 32 letters at a time into 24 bytes while eight groups or more are
// left, advancing the three arguments; false at a block with a refused
// letter. Each letter is classed by its two nibbles: a letter of the
// alphabet has no bit in common between `by_low[low]` and `by_high[high]`,
// and its value is the letter plus `shift[high]` ('/' at `shift[1]`).
__attribute__((target("avx2"))) bool decode_blocks(const unsigned char*& in, std::size_t& groups,
                                                   std::uint8_t*& to) {
  const __m256i by_low = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                          0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                          0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i by_high = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i shift = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                         -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i slash = _mm256_set1_epi8('/');
  // Letter pairs to 12 bits, pairs of those to 24 bits, then the three bytes
  // of each group, most significant first, packed at the start of each half.
  const __m256i pair_weights = _mm256_set1_epi32(0x01400140);
  const __m256i quad_weights = _mm256_set1_epi32(0x00011000);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                        9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  for (; groups >= 8; groups -= 8, in += 32, to += 24) {
    const __m256i letters = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(letters, 4), nibble);
    const __m256i low = _mm256_and_si256(letters, nibble);
    if (!_mm256_testz_si256(_mm256_shuffle_epi8(by_low, low), _mm256_shuffle_epi8(by_high, high))) return false;
    const __m256i roll = _mm256_shuffle_epi8(shift, _mm256_add_epi8(_mm256_cmpeq_epi8(letters, slash), high));
    const __m256i sextets = _mm256_add_epi8(letters, roll);
    const __m256i groups24 = _mm256_madd_epi16(_mm256_maddubs_epi16(sextets, pair_weights), quad_weights);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups24, pack), join);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 16), _mm256_extracti128_si256(bytes, 1));
  }
  return true;
}

bool has_avx2() {
  static const bool supported = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return supported;
}
#endif

// Decodes `groups` groups of four letters, none of them padding, into three
// bytes each at `to`; false at the first refused letter.
bool decode_full_groups(const unsigned char* in, std::size_t groups, std::uint8_t* to) {
#ifdef COMMON_BASE64_AVX2
  if (has_avx2() && !decode_blocks(in, groups, to)) return false;
#endif
  for (std::size_t g = 0; g < groups; ++g, in += 4) {
    const std::int32_t group = values[in[0]] << 18 | values[in[1]] << 12 | values[in[2]] << 6 | values[in[3]];
    if (group < 0) return false;
    *to++ = static_cast<std::uint8_t>(group >> 16);
    *to++ = static_cast<std::uint8_t>(group >> 8);
    *to++ = static_cast<std::uint8_t>(group);
  }
  return true;
}

std::size_t trailing_padding(std::string_view text) { return text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0; }

// The last group of a text whose length is a multiple of four, not empty:
// its one to three bytes, or none when a letter, the padding or the bits
// after the last byte are refused. Padding is only there, as "x==" or "xx="
// after two or three letters.
struct LastGroup {
  std::array<std::uint8_t, 3> bytes;
  std::size_t count;
};
std::optional<LastGroup> decode_last_group(std::string_view text) {
  const std::size_t trailing = trailing_padding(text);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data()) + text.size() - 4;
  std::uint32_t group = 0;
  for (std::size_t k = 0; k < 4 - trailing; ++k) {
    const std::int8_t value = values[in[k]];
    if (value < 0) return std::nullopt;
    group |= static_cast<std::uint32_t>(value) << (18 - 6 * k);
  }
  const std::uint32_t bits_after = trailing == 2 ? group & 0xffff : trailing == 1 ? group & 0xff : 0;
  if (bits_after != 0) return std::nullopt;
  return LastGroup{{static_cast<std::uint8_t>(group >> 16), static_cast<std::uint8_t>(group >> 8),
                    static_cast<std::uint8_t>(group)},
                   3 - trailing};
}

std::size_t decoded_length(std::string_view text) { return text.size() / 4 * 3 - trailing_padding(text); }

// Appends the decoded bytes of `text` to `out`, a vector of bytes or a string.
template <class Bytes>
bool decode_append(std::string_view text, Bytes& out) {
  if (text.size() % 4 != 0) return false;
  if (text.empty()) return true;
  const std::size_t start = out.size();
  // Exactly the decoded length, so that a buffer reserved for a whole file
  // that arrives in pieces is never grown.
  out.reserve(start + decoded_length(text));
  out.resize(start + decoded_length(text));
  auto* to = reinterpret_cast<std::uint8_t*>(out.data()) + start;
  const std::size_t full_groups = text.size() / 4 - 1;
  const auto last = decode_last_group(text);
  if (!last || !decode_full_groups(reinterpret_cast<const unsigned char*>(text.data()), full_groups, to)) {
    out.resize(start);
    return false;
  }
  std::copy_n(last->bytes.begin(), last->count, to + full_groups * 3);
  return true;
}

}  // namespace

bool base64_decode_append(std::string_view text, std::vector<std::uint8_t>& out) { return decode_append(text, out); }

bool base64_decode_append(std::string_view text, std::string& out) { return decode_append(text, out); }

bool base64_decodes_to(std::string_view text, std::span<const std::uint8_t> expected) {
  if (text.size() % 4 != 0) return false;
  if (text.empty()) return expected.empty();
  if (decoded_length(text) != expected.size()) return false;
  const auto last = decode_last_group(text);
  if (!last || !std::equal(last->bytes.begin(), last->bytes.begin() + static_cast<std::ptrdiff_t>(last->count),
                           expected.end() - static_cast<std::ptrdiff_t>(last->count)))
    return false;
  // Decoded a block at a time into a buffer on the stack, compared block by block.
  constexpr std::size_t block_groups = 1024;
  std::array<std::uint8_t, block_groups * 3> block;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::uint8_t* next = expected.data();
  for (std::size_t left = text.size() / 4 - 1; left > 0;) {
    const std::size_t groups = std::min(left, block_groups);
    if (!decode_full_groups(in, groups, block.data()) || !std::equal(block.begin(), block.begin() + groups * 3, next))
      return false;
    in += groups * 4;
    next += groups * 3;
    left -= groups;
  }
  return true;
}

}  // namespace common
