// Which bytes the compact writer escapes, eight at a time, and the runs of
// bytes that need no escape, skipped 32 at a time where the processor can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace common {

/// Whether any of the eight bytes of `word` is below 0x20, '"' or '\\'.
constexpr bool any_to_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = ones * 0x80;
  const auto any_zero = [](std::uint64_t w) { return (w - ones) & ~w & highs; };
  const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
  return (below_space | any_zero(word ^ (ones * '"')) | any_zero(word ^ (ones * '\\'))) != 0;
}

namespace detail {

/// The place of the first byte at or after `from` that is below 0x20, '"',
/// '\\' or (when `ascii_only`) above 0x7f, or a place before it at a multiple of
/// 32 from `from`; AVX2 only, `size - from` of 32 or more.
std::size_t skip_wide(const unsigned char* bytes, std::size_t size, std::size_t from, bool ascii_only);

/// Whether skip_wide may run here.
bool wide_skips();

}  // namespace detail

/// A place at or after `from` before which no byte of `bytes` is below 0x20,
/// '"' or '\\' (nor, when `ascii_only`, above 0x7f): the bytes that the
/// writer copies as they are and the reader takes without a second look.
/// At most the first such byte; the caller looks at the bytes from there.
inline std::size_t skip_unescaped(const unsigned char* bytes, std::size_t size, std::size_t from,
                                  bool ascii_only) {
  if (size - from >= 32 && detail::wide_skips()) from = detail::skip_wide(bytes, size, from, ascii_only);
  const std::uint64_t high_bits = ascii_only ? 0x8080808080808080u : 0;
  for (std::uint64_t word; from + 8 <= size; from += 8) {
    std::memcpy(&word, bytes + from, 8);
    if ((word & high_bits) != 0 || any_to_escape(word)) break;
  }
  return from;
}

}  // namespace common
