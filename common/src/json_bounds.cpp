// The bounded pass over a JSON value's text (common/json_bounds.hpp): one
// walk over the bytes with a fixed stack of open arrays and objects, the
// strings skipped by runs as the writer skips them.
#include "common/json_bounds.hpp"

#include "common/json.hpp"
#include "json_escapes.hpp"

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
  Pass(std::string_view text, const JsonBounds& bounds)
      : bytes_(reinterpret_cast<const unsigned char*>(text.data())), size_(text.size()), bounds_(bounds) {}

  JsonReading run() { return {.passed = !read(), .tree_bytes = tree_}; }

 private:
  struct Frame {
    std::size_t items = 0;
    bool object = false;
    bool expect_name = false;  // the next string of an object is a member's name
  };

  // False at the first bound passed.
  bool read() {
    if (!add_tree(value_bytes)) return false;
    while (index_ < size_) {
      const unsigned char byte = bytes_[index_];
      switch (byte) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ':': ++index_; break;
        case ',':
          if (open_ > 0 && frames_[open_ - 1].object) frames_[open_ - 1].expect_name = true;
          ++index_;
          break;
        case '"': {
          const bool name = open_ > 0 && frames_[open_ - 1].expect_name;
          const std::size_t length = string_length();
          if (bounds_.string_bytes != 0 && length > bounds_.string_bytes) return false;
          if (name) {
            frames_[open_ - 1].expect_name = false;
            if (!add_tree(string_heap(length))) return false;
          } else if (!value_begins() || !add_tree(string_value_bytes + string_heap(length))) {
            return false;
          }
          break;
        }
        case '[':
        case '{':
          if (!value_begins()) return false;
          if (open_ == frames_.size() || (bounds_.depth != 0 && open_ + 1 > bounds_.depth)) return false;
          frames_[open_++] = {.object = byte == '{', .expect_name = byte == '{'};
          ++index_;
          break;
        case ']':
        case '}':
          ++index_;
          if (open_ > 0 && !close(frames_[--open_])) return false;
          break;
        default:
          if (!value_begins()) return false;
          while (index_ < size_ && !ends_scalar[bytes_[index_]]) ++index_;
      }
    }
    return true;
  }

  bool add_tree(std::size_t bytes) {
    tree_ += bytes;
    return bounds_.tree_bytes == 0 || tree_ <= bounds_.tree_bytes;
  }

  // Counts a value beginning here, in all and in the array or object open.
  bool value_begins() {
    ++nodes_;
    if (bounds_.nodes != 0 && nodes_ > bounds_.nodes) return false;
    if (open_ == 0) return true;
    const std::size_t items = ++frames_[open_ - 1].items;
    return bounds_.items == 0 || items <= bounds_.items;
  }

  bool close(const Frame& frame) {
    if (frame.object) return add_tree(object_bytes + frame.items * member_bytes);
    // emplace_back leaves the capacity at the power of two at or above the count.
    return add_tree(array_bytes + (frame.items == 0 ? 0 : chunk(value_bytes * std::bit_ceil(frame.items))));
  }

  // The UTF-8 length of the string whose opening quotation mark is at
  // `index_`, which is left after its closing one.
  std::size_t string_length() {
    std::size_t length = 0;
    ++index_;
    while (index_ < size_) {
      const std::size_t run = index_;
      index_ = skip_unescaped(bytes_, size_, index_, false);
      length += index_ - run;
      if (index_ == size_) break;
      const unsigned char byte = bytes_[index_];
      if (byte == '"') {
        ++index_;
        break;
      }
      if (byte != '\\') {  // a control byte the reader refuses
        ++length;
        ++index_;
        continue;
      }
      length += escape_length();
    }
    return length;
  }

  // The UTF-8 length of the escape at `index_`, which is left after it.
  std::size_t escape_length() {
    if (index_ + 1 >= size_ || bytes_[index_ + 1] != 'u') {
      index_ += 2;
      return 1;
    }
    const int unit = code_unit(index_ + 2);
    index_ += 6;
    if (unit < 0x80) return 1;
    if (unit < 0x800) return 2;
    if (unit >= 0xd800 && unit < 0xdc00 && index_ + 1 < size_ && bytes_[index_] == '\\' && bytes_[index_ + 1] == 'u') {
      const int low = code_unit(index_ + 2);
      if (low >= 0xdc00 && low < 0xe000) {
        index_ += 6;
        return 4;
      }
    }
    return 3;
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

  const unsigned char* bytes_;
  std::size_t size_;
  const JsonBounds& bounds_;
  std::size_t index_ = 0;
  std::size_t nodes_ = 0;
  std::size_t tree_ = 0;
  std::array<Frame, json_max_depth> frames_{};
  std::size_t open_ = 0;
};

}  // namespace

JsonReading read_bounded(std::string_view text, const JsonBounds& bounds) { return Pass(text, bounds).run(); }

}  // namespace common
