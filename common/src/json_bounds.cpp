// The bounded pass over a JSON value's text (common/json_bounds.hpp): one
// walk over the bytes with a fixed stack of open arrays and objects, the
// strings skipped sixteen bytes at a time where SSE2 is the baseline.
#include "common/json_bounds.hpp"

#include "common/json.hpp"
#include "json_count.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace common {

namespace {

// Bytes that end a number or a literal.
constexpr std::array<bool, 256> ends_scalar = [] {
  std::array<bool, 256> table{};
  for (const char byte : std::string_view(",]}:\"[{ \t\n\r")) table[static_cast<unsigned char>(byte)] = true;
  return table;
}();

int hex_digit(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

class Pass {
 public:
  Pass(std::string_view text, const JsonBounds& bounds, int byte_arrays_at)
      : count_(bounds, byte_arrays_at), bytes_(reinterpret_cast<const unsigned char*>(text.data())), size_(text.size()) {}

  JsonReading run() { return {.passed = !read(), .tree_bytes = count_.tree_bytes()}; }

 private:
  // False at the first bound passed.
  bool read() {
    std::size_t at = 0;  // a local, so that it stays in a register
    while (at < size_) {
      const unsigned char byte = bytes_[at];
      switch (byte) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ':': ++at; break;
        case ',':
          if (count_.in_object()) expect_name_[count_.depth() - 1] = true;
          ++at;
          break;
        case '"': {
          const bool name = count_.depth() > 0 && expect_name_[count_.depth() - 1];
          std::size_t length = 0;
          at = string_end(at + 1, length);
          if (name) {
            expect_name_[count_.depth() - 1] = false;
            if (!count_.name(length)) return false;
          } else if (!count_.string_value(length)) {
            return false;
          }
          break;
        }
        case '[':
        case '{':
          if (!count_.open(byte == '{')) return false;
          expect_name_[count_.depth() - 1] = byte == '{';
          ++at;
          break;
        case ']':
        case '}':
          ++at;
          if (!count_.close()) return false;
          break;
        default: {
          const std::size_t start = at;
          while (at < size_ && !ends_scalar[bytes_[at]]) ++at;
          if (!count_.scalar(count_.in_byte_array() && byte_value(start, at))) return false;
        }
      }
    }
    return count_.within();
  }

  // Whether the scalar from `start` to `end` is an integer from 0 to 255.
  bool byte_value(std::size_t start, std::size_t end) const {
    const std::size_t length = end - start;
    if (length == 0 || length > 3 || (length > 1 && bytes_[start] == '0')) return false;
    unsigned value = 0;
    for (std::size_t i = start; i < end; ++i) {
      if (bytes_[i] < '0' || bytes_[i] > '9') return false;
      value = value * 10 + (bytes_[i] - '0');
    }
    return value <= 255;
  }

  // Where the string whose first byte is at `at` ends, after its closing
  // quotation mark; `length` gets its UTF-8 length.
  std::size_t string_end(std::size_t at, std::size_t& length) const {
    while (at < size_) {
      const std::size_t run = at;
      at = quote_or_escape(at);
      length += at - run;
      if (at == size_) break;
      if (bytes_[at] == '"') return at + 1;
      at = escape_end(at, length);
    }
    return at;
  }

  // The place of the first '"' or '\\' at or after `at`, or the end.
  std::size_t quote_or_escape(std::size_t at) const {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; at + 16 <= size_; at += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_ + at));
      const int stops = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
      if (stops != 0) return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(stops)));
    }
#endif
    while (at < size_ && bytes_[at] != '"' && bytes_[at] != '\\') ++at;
    return at;
  }

  // Where the escape at `at` ends; `length` gets its UTF-8 length added.
  std::size_t escape_end(std::size_t at, std::size_t& length) const {
    if (at + 1 >= size_ || bytes_[at + 1] != 'u') {
      length += 1;
      return at + 2;
    }
    const int unit = code_unit(at + 2);
    at += 6;
    if (unit >= 0xd800 && unit < 0xdc00 && at + 1 < size_ && bytes_[at] == '\\' && bytes_[at + 1] == 'u') {
      const int low = code_unit(at + 2);
      if (low >= 0xdc00 && low < 0xe000) {
        length += 4;
        return at + 6;
      }
    }
    length += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    return at;
  }

  // The four hexadecimal digits at `at`, or -1.
  int code_unit(std::size_t at) const {
    if (at + 4 > size_) return -1;
    int unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const int digit = hex_digit(bytes_[i]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  detail::BoundsCount count_;
  std::array<bool, json_max_depth> expect_name_{};  // the next string of the object open is a member's name
  const unsigned char* bytes_;
  std::size_t size_;
};

}  // namespace

JsonReading read_bounded(std::string_view text, const JsonBounds& bounds, int byte_arrays_at) {
  return Pass(text, bounds, byte_arrays_at).run();
}

}  // namespace common
