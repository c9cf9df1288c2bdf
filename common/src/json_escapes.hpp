// Which bytes the compact writer escapes, eight at a time.
#pragma once

#include <cstdint>

namespace common {

/// Whether any of the eight bytes of `word` is below 0x20, '"' or '\\'.
constexpr bool any_to_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = ones * 0x80;
  const auto any_zero = [](std::uint64_t w) { return (w - ones) & ~w & highs; };
  const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
  return (below_space | any_zero(word ^ (ones * '"')) | any_zero(word ^ (ones * '\\'))) != 0;
}

}  // namespace common
