// The bounds and the range test that the rich text rules and the document
// validation share.
#pragma once

#include <cmath>
#include <cstddef>

namespace reference_protocol::procedures::shared_rules {

inline constexpr std::size_t max_paragraphs = 1'000;
inline constexpr std::size_t max_runs = 2'000;
inline constexpr double max_points = 2'400;

inline bool within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

}  // namespace reference_protocol::procedures::shared_rules
