// The names a local sheet takes when a received sheet claims its own:
//
//   doublon_name("C12", 100, 1) == "C12 (doublon)"
//   doublon_name("C12", 100, 2) == "C12 (doublon 2)"
#pragma once

#include <common/text.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace doors {

/// The first `max_chars` scalar values of `base`, then " (doublon)" for the
/// first attempt and " (doublon n)" for the n-th.
inline std::string doublon_name(std::string_view base, std::size_t max_chars, std::uint64_t attempt) {
  std::u32string kept = common::to_code_points(base);
  if (kept.size() > max_chars) kept.resize(max_chars);
  std::string name = common::from_code_points(kept);
  name += attempt <= 1 ? " (doublon)" : " (doublon " + std::to_string(attempt) + ")";
  return name;
}

}  // namespace doors
