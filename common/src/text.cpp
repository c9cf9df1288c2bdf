// Text checks by byte and by code point; White_Space, the casings and the
// character properties come from ICU.
#include "common/text.hpp"
#include "common/words.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace common {

bool is_identifier(std::string_view text) {
  if (text.empty() || text.size() > 128) return false;
  for (const char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

bool is_bounded_text(std::string_view text, std::uint64_t max_bytes) {
  if (text.size() > max_bytes) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;  // not UTF-8
    if (c != '\n' && (c < 0x20 || (c >= 0x7f && c <= 0x9f))) return false;
  }
  return true;
}

namespace {

// The White_Space characters below U+0080: tab to carriage return, and space.
bool is_ascii_white_space(std::uint8_t byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

}  // namespace

std::string_view trim_unicode_whitespace_start(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < length) {
    if (bytes[start] < 0x80) {  // ASCII, without asking ICU
      if (!is_ascii_white_space(bytes[start])) break;
      ++start;
      continue;
    }
    std::int32_t next = start;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    start = next;
  }
  return text.substr(static_cast<std::size_t>(start));
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  text = trim_unicode_whitespace_start(text);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto end = static_cast<std::int32_t>(text.size());
  while (end > 0) {
    if (bytes[end - 1] < 0x80) {
      if (!is_ascii_white_space(bytes[end - 1])) break;
      --end;
      continue;
    }
    std::int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = previous;
  }
  return text.substr(0, static_cast<std::size_t>(end));
}

bool text_ok(std::string_view text, std::uint64_t max_bytes) {
  return text.size() <= max_bytes && text.find('\0') == std::string_view::npos;
}

bool is_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    // ASCII is passed 32 bytes, then 8 bytes, at a time.
    if (size - i >= 32) {
      std::uint64_t words[4];
      std::memcpy(words, bytes + i, 32);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080'8080'8080'8080ULL) == 0) {
        i += 32;
        continue;
      }
    }
    if (size - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + i, 8);
      const std::uint64_t high_bits = word & 0x8080'8080'8080'8080ULL;
      if (high_bits == 0) {
        i += 8;
        continue;
      }
      // Straight to the word's first byte above ASCII.
      if constexpr (std::endian::native == std::endian::little) i += static_cast<std::size_t>(std::countr_zero(high_bits)) / 8;
    }
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07u;
    else return false;
    if (size - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0u) != 0x80u) return false;
      code = code << 6 | (bytes[i + k] & 0x3Fu);
    }
    const std::uint32_t lowest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

bool is_white_space(char32_t c) {
  if (c < 0x80) return is_ascii_white_space(static_cast<std::uint8_t>(c));
  return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool contains_unicode_whitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return true;
  }
  return false;
}

std::vector<std::string_view> unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  while (!(text = trim_unicode_whitespace_start(text)).empty()) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t end = 0;
    while (end < length) {
      std::int32_t next = end;
      UChar32 c = 0;
      U8_NEXT(bytes, next, length, c);
      if (c >= 0 && is_white_space(static_cast<char32_t>(c))) break;
      end = next;
    }
    words.push_back(text.substr(0, static_cast<std::size_t>(end)));
    text.remove_prefix(static_cast<std::size_t>(end));
  }
  return words;
}

std::string to_utf8_lossy(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::string out;
  out.reserve(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0)
      out.append("\xEF\xBF\xBD");
    else
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

namespace {

// A full case mapping of ICU's (utf8ToLower, utf8ToUpper) over the whole text.
using CaseMapping = void (*)(const char*, std::uint32_t, icu::StringPiece, icu::ByteSink&, icu::Edits*,
                             UErrorCode&);

std::string case_mapped(std::string_view text, CaseMapping mapping, const char* what) {
  std::string mapped;
  icu::StringByteSink<std::string> sink(&mapped, static_cast<std::int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  mapping("", 0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink, nullptr, status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + " failed: " + u_errorName(status));
  return mapped;
}

constexpr std::uint64_t ascii_high_bits = 0x8080808080808080;

/// Eight bytes lower-cased at once: a byte from 'A' to 'Z' gains 0x20. A
/// byte above 0x7F may carry into the bytes after it, which the caller does
/// not keep.
std::uint64_t lower_ascii_word(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  const std::uint64_t from_a = word + ones * (0x80 - 'A');  // high bit set from 'A' on
  const std::uint64_t past_z = word + ones * (0x7F - 'Z');  // high bit set past 'Z'
  return word | (from_a & ~past_z & ascii_high_bits) >> 2;
}

/// Whether full lower-casing of `c` is not its simple lower case alone: İ
/// becomes two characters, Σ depends on its neighbours.
bool lowers_apart(UChar32 c) { return c == 0x130 || c == 0x3A3; }

/// The UTF-8 lower case of a character, at most four bytes.
struct LowerUtf8 {
  std::uint8_t length = 0;  // 0 for a character that lowers_apart()
  char bytes[U8_MAX_LENGTH] = {};
};

/// The lower case of every two-byte character, U+0080 to U+07FF.
const std::array<LowerUtf8, 0x800>& two_byte_lower_cases() {
  static const std::array<LowerUtf8, 0x800> table = [] {
    std::array<LowerUtf8, 0x800> made{};
    for (UChar32 c = 0x80; c < 0x800; ++c) {
      if (lowers_apart(c)) continue;
      const UChar32 lower = u_tolower(c);
      std::int32_t length = 0;
      U8_APPEND_UNSAFE(made[c].bytes, length, lower);
      made[c].length = static_cast<std::uint8_t>(length);
    }
    return made;
  }();
  return table;
}

}  // namespace

void append_lower_full(std::string& out, std::string_view text) {
  // Outside lowers_apart(), full lower-casing maps each character alone to
  // its simple lower case; a text holding one of those, or an invalid
  // sequence, is left whole to ICU.
  static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
  const std::size_t start = out.size();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // Room for the rest of the text byte for byte, kept before each character
  // whose lower case may take more bytes than it does.
  out.resize(start + text.size() + U8_MAX_LENGTH);
  std::size_t written = start;
  for (std::int32_t i = 0; i < length;) {
    std::int32_t ascii = 0;  // the ASCII bytes lowered by this turn
    if (length - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + i, 8);
      const std::uint64_t lowered = lower_ascii_word(word);
      std::memcpy(out.data() + written, &lowered, 8);
      const std::uint64_t high = word & ascii_high_bits;
      ascii = high == 0 ? 8 : std::countr_zero(high) / 8;
    } else if (bytes[i] < 0x80) {
      out[written] = static_cast<char>(bytes[i] >= 'A' && bytes[i] <= 'Z' ? bytes[i] + ('a' - 'A') : bytes[i]);
      ascii = 1;
    }
    i += ascii;
    written += static_cast<std::size_t>(ascii);
    if (i == length || bytes[i] < 0x80) continue;

    const auto rest = static_cast<std::size_t>(length - i) + U8_MAX_LENGTH;
    if (out.size() - written < rest) out.resize(written + 2 * rest);
    const LowerUtf8* lower = nullptr;
    LowerUtf8 longer;  // a character of three or four bytes
    if (bytes[i] >= 0xC2 && bytes[i] <= 0xDF && i + 1 < length && (bytes[i + 1] & 0xC0) == 0x80) {
      lower = &two_byte_lower_cases()[(bytes[i] & 0x1Fu) << 6 | (bytes[i + 1] & 0x3Fu)];
      i += 2;
    } else {
      UChar32 c = 0;
      U8_NEXT(bytes, i, length, c);
      if (c >= 0 && !lowers_apart(c)) {
        const UChar32 lowered = u_tolower(c);
        std::int32_t encoded = 0;
        U8_APPEND_UNSAFE(longer.bytes, encoded, lowered);
        longer.length = static_cast<std::uint8_t>(encoded);
      }
      lower = &longer;
    }
    if (lower->length == 0) {
      out.resize(start);
      out += case_mapped(text, &icu::CaseMap::utf8ToLower, "lower-casing");
      return;
    }
    std::memcpy(out.data() + written, lower->bytes, U8_MAX_LENGTH);
    written += lower->length;
  }
  out.resize(written);
}

std::string to_lower_full(std::string_view text) {
  std::string lowered;
  append_lower_full(lowered, text);
  return lowered;
}

std::string to_upper_full(std::string_view text) { return case_mapped(text, &icu::CaseMap::utf8ToUpper, "upper-casing"); }

std::u32string to_code_points(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::u32string code_points;
  code_points.reserve(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    code_points.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return code_points;
}

std::string from_code_points(std::u32string_view code_points) {
  std::string text;
  text.reserve(code_points.size());
  for (char32_t c : code_points) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'\uFFFD';
    std::uint8_t encoded[U8_MAX_LENGTH];
    std::int32_t written = 0;
    U8_APPEND_UNSAFE(encoded, written, static_cast<UChar32>(c));
    text.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
  }
  return text;
}

bool is_alphanumeric(char32_t code_point) {
  const auto c = static_cast<UChar32>(code_point);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const std::int8_t category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_alphabetic(char32_t code_point) { return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_ALPHABETIC); }

bool is_uppercase(char32_t code_point) { return u_isUUppercase(static_cast<UChar32>(code_point)); }

std::vector<CodePointAt> code_points_at(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::vector<CodePointAt> code_points;
  code_points.reserve(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    code_points.push_back({c < 0 ? U'\uFFFD' : static_cast<char32_t>(c), static_cast<std::size_t>(start),
                           static_cast<std::size_t>(i - start)});
  }
  return code_points;
}

}  // namespace common
