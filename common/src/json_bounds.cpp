// The bounded pass over a JSON value's text (common/json_bounds.hpp): one
// walk over the bytes with a fixed stack of open arrays and objects, the
// strings skipped sixteen bytes at a time where SSE2 is the baseline.
#include "common/json_bounds.hpp"

#include "common/json.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace common {

namespace {

// What glibc's malloc takes for a request of `bytes`: the request and its
// header rounded up to 16, at least 32.
constexpr std::size_t chunk(std::size_t bytes) {
  return std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t{15});
}

// libstdc++'s sizes behind nlohmann::json's default types.
constexpr std::size_t value_bytes = 16;                     // one nlohmann::json
constexpr std::size_t array_bytes = chunk(24);              // the std::vector an array points to
constexpr std::size_t object_bytes = chunk(48);             // the std::map an object points to
constexpr std::size_t member_bytes = chunk(32 + 32 + 16);   // a map node: its links, name and value
constexpr std::size_t string_value_bytes = chunk(32);       // the std::string a string points to
constexpr std::size_t binary_value_bytes = chunk(32);       // the byte container a binary value points to
constexpr std::size_t inline_string = 15;                   // held inside the std::string itself

constexpr std::size_t string_heap(std::size_t length) { return length > inline_string ? chunk(length + 1) : 0; }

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
      : byte_arrays_at_(byte_arrays_at > 0 ? static_cast<std::size_t>(byte_arrays_at) : SIZE_MAX),
        bytes_(reinterpret_cast<const unsigned char*>(text.data())),
        size_(text.size()),
        items_(most(bounds.items)),
        depth_(std::min(most(bounds.depth), frames_.size())),
        nodes_most_(most(bounds.nodes)),
        string_bytes_(most(bounds.string_bytes)),
        tree_most_(most(bounds.tree_bytes)) {}

  JsonReading run() { return {.passed = !read(), .tree_bytes = tree_}; }

 private:
  struct Frame {
    std::size_t items = 0;
    bool object = false;
    bool expect_name = false;  // the next string of an object is a member's name
    bool bytes = false;        // an array at byte_arrays_at_ holding only byte values so far
  };

  // False at the first bound passed; the values in all and the tree are
  // checked as each array or object closes, and at the end.
  bool read() {
    tree_ = value_bytes;
    nodes_ = 1;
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
          if (open_ > 0 && frames_[open_ - 1].object) frames_[open_ - 1].expect_name = true;
          ++at;
          break;
        case '"': {
          const bool name = open_ > 0 && frames_[open_ - 1].expect_name;
          std::size_t length = 0;
          at = string_end(at + 1, length);
          if (length > string_bytes_) return false;
          if (name) {
            frames_[open_ - 1].expect_name = false;
            tree_ += string_heap(length);
          } else {
            if (!value_begins(false)) return false;
            tree_ += string_value_bytes + string_heap(length);
          }
          break;
        }
        case '[':
        case '{':
          if (!value_begins(false)) return false;
          if (open_ == depth_) return false;
          frames_[open_] = {
              .object = byte == '{', .expect_name = byte == '{', .bytes = byte == '[' && open_ == byte_arrays_at_};
          ++open_;
          ++at;
          break;
        case ']':
        case '}':
          ++at;
          if (open_ > 0 && !close(frames_[--open_])) return false;
          break;
        default: {
          const std::size_t start = at;
          while (at < size_ && !ends_scalar[bytes_[at]]) ++at;
          if (!value_begins(open_ > 0 && frames_[open_ - 1].bytes && byte_value(start, at))) return false;
        }
      }
    }
    return nodes_ <= nodes_most_ && tree_ <= tree_most_;
  }

  // A bound of 0 is none.
  static std::size_t most(std::size_t bound) { return bound == 0 ? SIZE_MAX : bound; }


  // Counts a value beginning here in the array or object open; `byte` for
  // an integer from 0 to 255. An array of byte values is one value: its
  // count is checked once it holds anything else.
  bool value_begins(bool byte) {
    if (open_ == 0) return true;
    Frame& frame = frames_[open_ - 1];
    frame.bytes = frame.bytes && byte;
    return ++frame.items <= items_ || frame.bytes;
  }

  // Adds the closed array's or object's values to the values in all, and
  // its own heap to the tree.
  bool close(const Frame& frame) {
    if (frame.object) {
      nodes_ += frame.items;
      tree_ += object_bytes + frame.items * member_bytes;
    } else if (frame.bytes && frame.items > 0) {
      tree_ += binary_value_bytes + chunk(frame.items);  // parse_json's binary value, its bytes reserved at their count
    } else {
      nodes_ += frame.items;
      // emplace_back leaves the capacity at the power of two at or above the count.
      tree_ += array_bytes + (frame.items == 0 ? 0 : chunk(value_bytes * std::bit_ceil(frame.items)));
    }
    return nodes_ <= nodes_most_ && tree_ <= tree_most_;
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

  std::array<Frame, json_max_depth> frames_{};
  std::size_t byte_arrays_at_;  // SIZE_MAX for none
  const unsigned char* bytes_;
  std::size_t size_;
  std::size_t items_, depth_, nodes_most_, string_bytes_, tree_most_;  // SIZE_MAX for none
  std::size_t nodes_ = 0;
  std::size_t tree_ = 0;
  std::size_t open_ = 0;
};

}  // namespace

JsonReading read_bounded(std::string_view text, const JsonBounds& bounds, int byte_arrays_at) {
  return Pass(text, bounds, byte_arrays_at).run();
}

}  // namespace common
