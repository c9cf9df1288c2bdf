// The strict JSON lexer and the one recursive-descent parse over it.
//
// Cursor holds the position in the text and the count of open arrays and
// objects; its stepping functions (next_element, next_key, read_colon,
// finish_array) are the only place where the commas, colons and brackets of
// JSON are checked, for the tree parse below and for the text Source alike.
//
// Places of refusals follow one rule: a fault found at a byte is reported at
// that byte's column; a fault found after a token (a wrong type, a repeated
// name) at the column of the token's last byte; the end of the text at the
// column after its last byte. Lines and columns count bytes from 1.
//
// parse_value builds a value through a policy: the nlohmann::json tree (names
// repeated refused or last wins), buffered Content, or nothing but the name
// sets of open objects (check_unique).
#pragma once

#include "common/json.hpp"
#include "common/json_codec.hpp"
#include "json_escapes.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace common::detail {

// Bytes that a string may hold as they are: printable ASCII but " and \.
inline constexpr std::array<bool, 256> plain_string_byte = [] {
  std::array<bool, 256> table{};
  for (int byte = 0x20; byte < 0x80; ++byte) table[static_cast<std::size_t>(byte)] = byte != '"' && byte != '\\';
  return table;
}();

// The classes of 64 bytes that a pass over a text looks for, a bit a byte
// (bit k for the k-th byte), every bit exact.
struct ByteClasses {
  std::uint64_t string_stops = 0;  // '"', '\\', below 0x20 or above 0x7f
  std::uint64_t non_digits = 0;    // not '0' to '9'
  std::uint64_t zero_digits = 0;   // '0'
  std::uint64_t commas = 0;        // ','
};

static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");

// The classes of the 64 bytes at `bytes`, eight at a time.
inline ByteClasses classify_words(const unsigned char* bytes) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = ones * 0x80;
  constexpr std::uint64_t lows = ones * 0x7f;
  // The high bit of each byte of `w` that is zero, exactly: no carry crosses a byte.
  const auto zeros = [](std::uint64_t w) { return ~(((w & lows) + lows) | w) & highs; };
  // The high bit of each byte whose low seven bits are at least `bound`.
  const auto at_least = [](std::uint64_t w, std::uint64_t bound) {
    return ((w & lows) + ones * (0x80 - bound)) & highs;
  };
  // One bit a byte from the high bits of a word's bytes.
  const auto gathered = [](std::uint64_t high_bits) { return (high_bits >> 7) * 0x0102040810204080u >> 56; };
  ByteClasses classes;
  for (int i = 0; i < 8; ++i) {
    std::uint64_t word;
    std::memcpy(&word, bytes + 8 * i, 8);
    const std::uint64_t below_space = ~(at_least(word, 0x20) | word) & highs;
    const std::uint64_t stops = below_space | zeros(word ^ (ones * '"')) | zeros(word ^ (ones * '\\')) | (word & highs);
    const std::uint64_t digits = at_least(word, '0') & ~at_least(word, '9' + 1) & ~word & highs;
    classes.string_stops |= gathered(stops) << (8 * i);
    classes.non_digits |= gathered(~digits & highs) << (8 * i);
    classes.zero_digits |= gathered(zeros(word ^ (ones * '0'))) << (8 * i);
    classes.commas |= gathered(zeros(word ^ (ones * ','))) << (8 * i);
  }
  return classes;
}

// The same, sixteen at a time where SSE2 is the baseline.
inline ByteClasses classify(const unsigned char* bytes) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1f);
  const __m128i zero_digit = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i comma = _mm_set1_epi8(',');
  ByteClasses classes;
  for (int i = 0; i < 4; ++i) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(block, last_control), last_control);
    const __m128i stops =
        _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
    const __m128i digit_value = _mm_sub_epi8(block, zero_digit);
    const __m128i digits = _mm_cmpeq_epi8(_mm_max_epu8(digit_value, nine), nine);
    const auto stop_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(stops) | _mm_movemask_epi8(block));
    const auto non_digit_bits = ~static_cast<std::uint32_t>(_mm_movemask_epi8(digits)) & 0xffffu;
    const auto zero_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero_digit)));
    const auto comma_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, comma)));
    classes.string_stops |= static_cast<std::uint64_t>(stop_bits) << (16 * i);
    classes.non_digits |= static_cast<std::uint64_t>(non_digit_bits) << (16 * i);
    classes.zero_digits |= static_cast<std::uint64_t>(zero_bits) << (16 * i);
    classes.commas |= static_cast<std::uint64_t>(comma_bits) << (16 * i);
  }
  return classes;
#else
  return classify_words(bytes);
#endif
}

// Length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF) starting at p, or 0.
inline std::size_t utf8_sequence_length(const unsigned char* p, std::size_t available) {
  const unsigned char lead = p[0];
  auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xbf) {
    return i < available && p[i] >= low && p[i] <= high;
  };
  if (lead >= 0xc2 && lead <= 0xdf) return continuation(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    const unsigned char low = lead == 0xe0 ? 0xa0 : 0x80;
    const unsigned char high = lead == 0xed ? 0x9f : 0xbf;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    const unsigned char low = lead == 0xf0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xf4 ? 0x8f : 0xbf;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

// Where a pass that keeps no value reads a string: the text is checked, and
// nothing of it copied.
struct DiscardedText {
  static void clear() {}
  static void push_back(char) {}
  static void append(const char*, std::size_t) {}
};

// Where a pass that keeps only a string's length reads it: its UTF-8
// bytes, escapes decoded, counted.
struct TextLength {
  std::size_t bytes = 0;

  void clear() { bytes = 0; }
  void push_back(char) { ++bytes; }
  void append(const char*, std::size_t count) { bytes += count; }
};

template <class Out>
void append_utf8(Out& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  }
}

inline bool is_digit(int byte) { return byte >= '0' && byte <= '9'; }

// Whether a number's text is format_double's spelling of `value`, the
// double it reads as.
bool written_double_spelling(std::string_view text, double value);

class Cursor {
 public:
  explicit Cursor(std::string_view text)
      : text_(reinterpret_cast<const unsigned char*>(text.data())), size_(text.size()) {}

  std::size_t index = 0;       // the next byte to read
  int depth = 0;               // arrays and objects open
  std::size_t whitespace = 0;  // bytes of whitespace passed over

  std::size_t size() const { return size_; }

  // The next byte after whitespace, or -1 at the end.
  int peek_after_whitespace() {
    while (index < size_) {
      const unsigned char byte = text_[index];
      if (byte != ' ' && byte != '\n' && byte != '\r' && byte != '\t') return byte;
      ++index;
      ++whitespace;
    }
    return -1;
  }

  // " at line L column C" for the place just before `position`.
  std::string place(std::size_t position) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < position; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(position - line_start);
  }

  // A fault found at byte `at` (or at the end when `at` is the size).
  [[noreturn]] void fail_at(std::size_t at, std::string_view message) const {
    throw ReadError(std::string(message) + place(at < size_ ? at + 1 : size_));
  }
  // A fault found after what has been read.
  [[noreturn]] void fail_here(std::string_view message, ReadErrorKind kind = ReadErrorKind::syntax) const {
    throw ReadError(std::string(message) + place(index), kind);
  }

  // The rest of `word`, whose first letter is at `index`.
  void read_literal(std::string_view word) {
    ++index;
    for (std::size_t i = 1; i < word.size(); ++i, ++index) {
      if (index == size_) fail_at(size_, "EOF while parsing a value");
      if (text_[index] != static_cast<unsigned char>(word[i])) fail_at(index, "expected ident");
    }
  }

  // Appends the string whose opening quotation mark has just been read.
  template <class Out>
  void read_string(Out& out) {
    for (;;) {
      const std::size_t run = index;
      for (;;) {
        index = skip_unescaped(text_, size_, index, true);
        while (index < size_ && plain_string_byte[text_[index]]) ++index;
        if (index < size_ && text_[index] >= 0x80) {
          const std::size_t length = utf8_sequence_length(text_ + index, size_ - index);
          if (length == 0) fail_at(index, "invalid unicode code point");
          index += length;
          continue;
        }
        break;
      }
      out.append(reinterpret_cast<const char*>(text_ + run), index - run);
      if (index == size_) fail_at(size_, "EOF while parsing a string");
      const unsigned char byte = text_[index];
      if (byte == '"') {
        ++index;
        return;
      }
      if (byte != '\\') fail_at(index, "control character (\\u0000-\\u001F) found while parsing a string");
      ++index;
      read_escape(out);
    }
  }

  Number read_number() {
    const std::size_t start = index;
    const bool negative = text_[index] == '-';
    if (negative) ++index;
    if (index == size_) fail_at(size_, "EOF while parsing a value");
    std::uint64_t integer = 0;
    bool integer_overflow = false;
    if (text_[index] == '0') {
      ++index;
      if (index < size_ && is_digit(text_[index])) fail_at(index, "invalid number");
    } else if (is_digit(text_[index])) {
      while (index < size_ && is_digit(text_[index])) {
        const unsigned digit = text_[index] - '0';
        if (integer > (UINT64_MAX - digit) / 10) integer_overflow = true;
        integer = integer * 10 + digit;
        ++index;
      }
    } else {
      fail_at(index, "invalid number");
    }
    bool floating = false;
    if (index < size_ && text_[index] == '.') {
      floating = true;
      ++index;
      read_digits();
    }
    if (index < size_ && (text_[index] == 'e' || text_[index] == 'E')) {
      floating = true;
      ++index;
      if (index < size_ && (text_[index] == '+' || text_[index] == '-')) ++index;
      read_digits();
    }
    if (!floating && !integer_overflow) {
      if (!negative) return Number::of_unsigned(integer);
      if (integer == 0) return Number::of_floating(-0.0);
      if (integer <= static_cast<std::uint64_t>(INT64_MAX) + 1)
        return Number::of_signed(static_cast<std::int64_t>(0 - integer));
    }
    return Number::of_floating(read_double(start));
  }

  // Opens the array or object whose bracket is at `index`.
  void open() {
    if (depth >= json_max_depth) fail_at(index, "recursion limit exceeded");
    ++depth;
    ++index;
  }

  // Before each element of an open array: false, with the array closed, at its end.
  bool next_element(bool& first) {
    int byte = peek_after_whitespace();
    if (byte == ']') {
      close();
      return false;
    }
    if (!first) {
      if (byte != ',') fail_at(index, byte < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
      ++index;
      byte = peek_after_whitespace();
      if (byte == ']') fail_at(index, "trailing comma");
      if (byte < 0) fail_at(index, "EOF while parsing a value");
    } else if (byte < 0) {
      fail_at(index, "EOF while parsing a list");
    }
    first = false;
    return true;
  }

  // Closes an array from which the reader wants no further element.
  void finish_array() {
    const int byte = peek_after_whitespace();
    if (byte == ']') {
      close();
      return;
    }
    if (byte == ',') {
      ++index;
      if (peek_after_whitespace() == ']') fail_at(index, "trailing comma");
      fail_at(index, "trailing characters");
    }
    fail_at(index, byte < 0 ? "EOF while parsing a list" : "trailing characters");
  }

  // The array of byte values whose opening bracket is at `index`, read into
  // `out` when it holds at least one element and only integers from 0 to 255
  // (no sign, fraction or exponent); false, nothing read, for anything else.
  bool read_byte_array(std::vector<std::uint8_t>& out) {
    std::size_t count = 0;
    std::size_t spaces = 0;
    const std::size_t end = byte_array_end(index, count, spaces);
    if (end == 0) return false;
    out.reserve(count);
    std::size_t at = index + 1;
    for (std::size_t i = 0; i < count; ++i) {
      while (!is_digit(text_[at])) ++at;  // whitespace and a comma
      unsigned value = 0;
      while (is_digit(text_[at])) value = value * 10 + static_cast<unsigned>(text_[at++] - '0');
      out.push_back(static_cast<std::uint8_t>(value));
    }
    whitespace += spaces;
    index = end;
    return true;
  }

  // Before each member of an open object: reads its name into `key` (the
  // colon is left for read_colon); false, with the object closed, at its end.
  template <class Out>
  bool next_key(bool& first, Out& key) {
    int byte = peek_after_whitespace();
    if (byte == '}') {
      close();
      return false;
    }
    if (!first) {
      if (byte != ',') fail_at(index, byte < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
      ++index;
      byte = peek_after_whitespace();
    } else if (byte < 0) {
      fail_at(index, "EOF while parsing an object");
    }
    first = false;
    if (byte == '"') {
      ++index;
      key.clear();
      read_string(key);
      return true;
    }
    if (byte == '}') fail_at(index, "trailing comma");
    fail_at(index, byte < 0 ? "EOF while parsing a value" : "key must be a string");
  }

  void read_colon() {
    const int byte = peek_after_whitespace();
    if (byte == ':') {
      ++index;
      return;
    }
    fail_at(index, byte < 0 ? "EOF while parsing an object" : "expected `:`");
  }

  // Only whitespace may follow the value.
  void finish() {
    if (peek_after_whitespace() >= 0) fail_at(index, "trailing characters");
  }

 private:
  void close() {
    --depth;
    ++index;
  }

  // Past the closing bracket of the array of byte values (read_byte_array's)
  // whose opening bracket is at `at`, with its count of elements and of
  // whitespace bytes; 0 when the text holds anything else there.
  std::size_t byte_array_end(std::size_t at, std::size_t& count, std::size_t& spaces) const {
    const auto space = [this, &at, &spaces] {
      while (at < size_ && (text_[at] == ' ' || text_[at] == '\n' || text_[at] == '\r' || text_[at] == '\t')) {
        ++at;
        ++spaces;
      }
    };
    ++at;
    for (;;) {
      space();
      const std::size_t digits = at;
      unsigned value = 0;
      while (at < size_ && is_digit(text_[at]) && at - digits < 4)
        value = value * 10 + static_cast<unsigned>(text_[at++] - '0');
      const std::size_t length = at - digits;
      if (length == 0 || length > 3 || value > 255 || (length > 1 && text_[digits] == '0')) return 0;
      ++count;
      space();
      if (at == size_) return 0;
      if (text_[at] == ']') return at + 1;
      if (text_[at] != ',') return 0;
      ++at;
    }
  }

  void read_digits() {
    if (index == size_) fail_at(size_, "EOF while parsing a value");
    if (!is_digit(text_[index])) fail_at(index, "invalid number");
    while (index < size_ && is_digit(text_[index])) ++index;
  }

  std::uint32_t read_hex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i, ++index) {
      if (index == size_) fail_at(size_, "EOF while parsing a string");
      const unsigned char byte = text_[index];
      std::uint32_t digit = 0;
      if (byte >= '0' && byte <= '9')
        digit = byte - '0';
      else if (byte >= 'a' && byte <= 'f')
        digit = byte - 'a' + 10;
      else if (byte >= 'A' && byte <= 'F')
        digit = byte - 'A' + 10;
      else
        fail_at(index, "invalid escape");
      value = value * 16 + digit;
    }
    return value;
  }

  // The escape whose backslash has just been read.
  template <class Out>
  void read_escape(Out& out) {
    if (index == size_) fail_at(size_, "EOF while parsing a string");
    const unsigned char byte = text_[index++];
    switch (byte) {
      case '"': out.push_back('"'); return;
      case '\\': out.push_back('\\'); return;
      case '/': out.push_back('/'); return;
      case 'b': out.push_back('\b'); return;
      case 'f': out.push_back('\f'); return;
      case 'n': out.push_back('\n'); return;
      case 'r': out.push_back('\r'); return;
      case 't': out.push_back('\t'); return;
      case 'u': break;
      default: fail_at(index - 1, "invalid escape");
    }
    std::uint32_t code_point = read_hex4();
    if (code_point >= 0xdc00 && code_point <= 0xdfff) fail_here("lone leading surrogate in hex escape");
    if (code_point >= 0xd800 && code_point <= 0xdbff) {
      if (index + 1 >= size_ || text_[index] != '\\' || text_[index + 1] != 'u')
        fail_at(index, "unexpected end of hex escape");
      index += 2;
      const std::uint32_t low = read_hex4();
      if (low < 0xdc00 || low > 0xdfff) fail_here("lone leading surrogate in hex escape");
      code_point = 0x10000 + ((code_point - 0xd800) << 10) + (low - 0xdc00);
    }
    append_utf8(out, code_point);
  }

  // The double of the number text from `start` to `index`. A value too large
  // for a double is refused; one too small to be told from zero is zero.
  double read_double(std::size_t start) const {
    const char* first = reinterpret_cast<const char*>(text_ + start);
    const char* last = reinterpret_cast<const char*>(text_ + index);
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc() && end == last) return value;
    if (error != std::errc::result_out_of_range || end != last) fail_here("invalid number");
    if (decimal_exponent(first, last) >= 0) fail_here("number out of range");
    return *first == '-' ? -0.0 : 0.0;
  }

  // The power of ten of the first significant digit of a valid JSON number
  // that is not zero (saturated far beyond the double range).
  static long decimal_exponent(const char* first, const char* last) {
    const char* p = first + (*first == '-');
    long integer_digits = 0;
    long first_significant = -1;  // position among all mantissa digits
    long position = 0;
    for (; p < last && is_digit(*p); ++p, ++position, ++integer_digits)
      if (first_significant < 0 && *p != '0') first_significant = position;
    if (p < last && *p == '.')
      for (++p; p < last && is_digit(*p); ++p, ++position)
        if (first_significant < 0 && *p != '0') first_significant = position;
    long exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
      ++p;
      const bool negative = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      for (; p < last; ++p)
        if (exponent < 100'000'000) exponent = exponent * 10 + (*p - '0');
      if (negative) exponent = -exponent;
    }
    return integer_digits - 1 - first_significant + exponent;
  }

  const unsigned char* text_;
  std::size_t size_;
};

// What a policy reads each member's name into: a std::string unless its
// Name says otherwise.
template <class Policy>
struct NameOf {
  using type = std::string;
};
template <class Policy>
  requires requires { typename Policy::Name; }
struct NameOf<Policy> {
  using type = typename Policy::Name;
};

// Builds a value through `policy`, whose Slot is where the value goes.
template <class Policy>
void parse_value(Cursor& cursor, Policy& policy, typename Policy::Slot slot) {
  switch (cursor.peek_after_whitespace()) {
    case 'n':
      cursor.read_literal("null");
      policy.set_null(slot);
      return;
    case 't':
      cursor.read_literal("true");
      policy.set_bool(slot, true);
      return;
    case 'f':
      cursor.read_literal("false");
      policy.set_bool(slot, false);
      return;
    case '"':
      ++cursor.index;
      cursor.read_string(policy.string_target(slot));
      if constexpr (requires { policy.end_string(slot); }) policy.end_string(slot);
      return;
    case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      policy.set_number(slot, cursor.read_number());
      return;
    case '[': {
      if constexpr (requires { policy.byte_array(cursor, slot); })
        if (policy.byte_array(cursor, slot)) return;
      cursor.open();
      auto array = policy.begin_array(slot);
      bool first = true;
      while (cursor.next_element(first)) parse_value(cursor, policy, policy.element(array));
      if constexpr (requires { policy.end(array); }) policy.end(array);
      return;
    }
    case '{': {
      cursor.open();
      auto object = policy.begin_object(slot);
      bool first = true;
      typename NameOf<Policy>::type key;
      while (cursor.next_key(first, key)) {
        auto&& member = policy.member(object, std::move(key), cursor);
        cursor.read_colon();
        parse_value(cursor, policy, member);
      }
      if constexpr (requires { policy.end(object); }) policy.end(object);
      return;
    }
    case -1:
      cursor.fail_at(cursor.index, "EOF while parsing a value");
    default:
      cursor.fail_at(cursor.index, "expected value");
  }
}

inline constexpr std::string_view duplicate_name = "Clé dupliquée";

// nlohmann::json values.
struct TreePolicy {
  using Slot = nlohmann::json&;
  Duplicates duplicates;

  static void set_null(Slot slot) { slot = nullptr; }
  static void set_bool(Slot slot, bool value) { slot = value; }
  static void set_number(Slot slot, const Number& number) {
    switch (number.kind) {
      case Number::Kind::unsigned_integer: slot = number.unsigned_value; return;
      case Number::Kind::signed_integer: slot = number.signed_value; return;
      case Number::Kind::floating: slot = number.floating_value; return;
    }
  }
  static std::string& string_target(Slot slot) {
    slot = nlohmann::json::value_t::string;
    return slot.get_ref<nlohmann::json::string_t&>();
  }
  static nlohmann::json::array_t* begin_array(Slot slot) {
    slot = nlohmann::json::value_t::array;
    return &slot.get_ref<nlohmann::json::array_t&>();
  }
  static nlohmann::json& element(nlohmann::json::array_t* array) { return array->emplace_back(); }
  static nlohmann::json::object_t* begin_object(Slot slot) {
    slot = nlohmann::json::value_t::object;
    return &slot.get_ref<nlohmann::json::object_t&>();
  }
  nlohmann::json& member(nlohmann::json::object_t* object, std::string&& key, const Cursor& cursor) const {
    auto [position, inserted] = object->try_emplace(std::move(key));
    if (!inserted && duplicates == Duplicates::refuse) cursor.fail_here(duplicate_name, ReadErrorKind::duplicate_field);
    return position->second;
  }
};

// nlohmann::json values, the arrays of byte values `byte_arrays_at` deep
// read as binary values.
struct BytesTreePolicy : TreePolicy {
  int byte_arrays_at;

  bool byte_array(Cursor& cursor, nlohmann::json& slot) const {
    if (cursor.depth != byte_arrays_at) return false;
    nlohmann::json::binary_t::container_type bytes;
    if (!cursor.read_byte_array(bytes)) return false;
    slot = nlohmann::json::binary(std::move(bytes));
    return true;
  }
};

// Buffered content: members in their order, repeated names kept.
struct ContentPolicy {
  using Slot = Content&;

  static void set_null(Slot slot) { slot.value = nullptr; }
  static void set_bool(Slot slot, bool value) { slot.value = value; }
  static void set_number(Slot slot, const Number& number) { slot.value = number; }
  static std::string& string_target(Slot slot) { return slot.value.emplace<std::string>(); }
  static Content::Array* begin_array(Slot slot) { return &slot.value.emplace<Content::Array>(); }
  static Content& element(Content::Array* array) { return array->emplace_back(); }
  static Content::Object* begin_object(Slot slot) { return &slot.value.emplace<Content::Object>(); }
  static Content& member(Content::Object* object, std::string&& key, const Cursor&) {
    return object->emplace_back(std::move(key), Content{}).second;
  }
};

// The names of one open object: a short list searched in turn, which costs
// one allocation an object, then a hash set past `listed` names, so that a
// large object stays linear.
class ObjectNames {
 public:
  // False when the object already holds the name.
  bool insert(std::string&& name) {
    if (set_.empty()) {
      if (std::find(list_.begin(), list_.end(), name) != list_.end()) return false;
      if (list_.size() < listed) {
        if (list_.empty()) list_.reserve(listed);
        list_.push_back(std::move(name));
        return true;
      }
      set_.insert(std::make_move_iterator(list_.begin()), std::make_move_iterator(list_.end()));
      list_.clear();
    }
    return set_.insert(std::move(name)).second;
  }

 private:
  static constexpr std::size_t listed = 16;
  std::vector<std::string> list_;
  std::unordered_set<std::string> set_;
};

// Nothing kept but the names of the objects open at the moment.
struct UniquePolicy {
  struct Slot {};
  DiscardedText discarded;

  static void set_null(Slot) {}
  static void set_bool(Slot, bool) {}
  static void set_number(Slot, const Number&) {}
  DiscardedText& string_target(Slot) { return discarded; }
  static Slot begin_array(Slot) { return {}; }
  static Slot element(Slot) { return {}; }
  static ObjectNames begin_object(Slot) { return {}; }
  static Slot member(ObjectNames& names, std::string&& key, const Cursor& cursor) {
    if (!names.insert(std::move(key))) cursor.fail_here(duplicate_name, ReadErrorKind::duplicate_field);
    return {};
  }
};

// Nothing kept: the syntax alone.
struct SkipPolicy {
  struct Slot {};
  using Name = DiscardedText;
  DiscardedText discarded;

  static void set_null(Slot) {}
  static void set_bool(Slot, bool) {}
  static void set_number(Slot, const Number&) {}
  DiscardedText& string_target(Slot) { return discarded; }
  static Slot begin_array(Slot) { return {}; }
  static Slot element(Slot) { return {}; }
  static Slot begin_object(Slot) { return {}; }
  static Slot member(Slot, DiscardedText&&, const Cursor&) { return {}; }
};

}  // namespace common::detail
