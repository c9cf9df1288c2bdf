// Base64 of RFC 4648: the standard alphabet with "=" padding, no line breaks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
/// The same letters appended to `text`.
void base64_append(std::string& text, std::span<const std::uint8_t> bytes);
/// The length of the letters of `size` bytes.
constexpr std::size_t base64_length(std::size_t size) { return (size + 2) / 3 * 4; }

/// Strict decoding: only the standard alphabet, a length that is a multiple
/// of four with canonical "=" padding at the end, and zero bits after the
/// last byte; nothing else (no line break, space or URL-safe letter).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

/// The same decoding, appended to `out`; false, and `out` as it was, when
/// `text` is refused.
bool base64_decode_append(std::string_view text, std::vector<std::uint8_t>& out);
bool base64_decode_append(std::string_view text, std::string& out);

/// Whether the same decoding accepts `text` and gives exactly `expected`,
/// compared as it decodes, without a buffer.
bool base64_decodes_to(std::string_view text, std::span<const std::uint8_t> expected);

}  // namespace common
