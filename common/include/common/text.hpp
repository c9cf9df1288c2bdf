// Checks and transformations of texts shared across records: the identifier
// form, bounded free texts, Unicode white-space trimming, full lower- and
// upper-casing, and texts as sequences of code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

/// 1 to 128 bytes, each an ASCII letter, an ASCII digit, '_' or '-'.
/// Nothing is trimmed.
bool is_identifier(std::string_view text);

/// A free text of at most `max_bytes` bytes of UTF-8 holding no control
/// character but the line feed (U+0000-U+0009, U+000B-U+001F and
/// U+007F-U+009F are refused). The empty text passes; nothing is trimmed.
bool is_bounded_text(std::string_view text, std::uint64_t max_bytes);

/// At most `max_bytes` bytes of UTF-8 and no NUL byte; the bound counts bytes
/// of the text as stored, nothing is trimmed.
bool text_ok(std::string_view text, std::uint64_t max_bytes);

/// Whether `text` is well-formed UTF-8 (no overlong form, surrogate or
/// code point past U+10FFFF), of any length; ASCII is skipped a word at a time.
bool is_utf8(std::string_view text);

/// Nothing is left once Unicode white space is trimmed from both ends.
bool is_blank(std::string_view text);

/// `text` without the characters of the Unicode White_Space property at
/// either end (space, tab, line breaks, U+0085, U+00A0, U+2028, U+3000, ...).
std::string_view trim_unicode_whitespace(std::string_view text);

/// Skips the White_Space characters at the start only.
std::string_view trim_unicode_whitespace_start(std::string_view text);

/// Whether any character of `text` has the White_Space property.
bool contains_unicode_whitespace(std::string_view text);

/// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t c);

/// `text` with each invalid UTF-8 sequence replaced by U+FFFD, as a reader
/// names bytes it met (valid text comes back unchanged).
std::string to_utf8_lossy(std::string_view text);

/// Full Unicode lower-casing, independent of any language: one character may
/// become several ("İ" gives "i̇"), and a final sigma becomes "ς".
std::string to_lower_full(std::string_view text);

/// Appends to_lower_full(text) to `out`, which a caller may reuse from text
/// to text; `text` lies outside `out`.
void append_lower_full(std::string& out, std::string_view text);

/// Full Unicode upper-casing, independent of any language: "ß" gives "SS".
std::string to_upper_full(std::string_view text);

/// The code points of UTF-8 `text`, each invalid sequence read as U+FFFD.
std::u32string to_code_points(std::string_view text);
/// The UTF-8 text of `code_points`; a value that is no Unicode scalar value
/// is written as U+FFFD.
std::string from_code_points(std::u32string_view code_points);

/// Whether the character is a letter or a digit in Unicode's sense: the
/// Alphabetic property, or a number (general categories Nd, Nl and No).
bool is_alphanumeric(char32_t code_point);

/// Unicode's Alphabetic property.
bool is_alphabetic(char32_t code_point);

/// Unicode's Uppercase property (capital letters, and a few other signs).
bool is_uppercase(char32_t code_point);

/// One code point of a UTF-8 text and the bytes it takes there.
struct CodePointAt {
  char32_t value = 0;       // an invalid sequence reads as U+FFFD
  std::size_t offset = 0;   // its first byte in the text
  std::size_t length = 0;   // its bytes in the text
};

/// The code points of UTF-8 `text` with their byte places, in order.
std::vector<CodePointAt> code_points_at(std::string_view text);

}  // namespace common
