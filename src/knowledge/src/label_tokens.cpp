// Label tokens of a text.
#include "knowledge/label_tokens.hpp"

#include "common/text.hpp"

#include <algorithm>

namespace knowledge::traversal {

// Signs stay inside a token wherever they stand: "A-/b+" gives "a-" and "b+", while a run of signs
// alone is dropped.
std::set<std::string> label_tokens(std::string_view text) {
  std::u32string code_points = common::to_code_points(text);
  // Folds the Unicode minus into the ASCII hyphen so both spellings give one token.
  std::ranges::replace(code_points, U'\u2212', U'-');
  const auto in_piece = [](char32_t c) { return common::is_alphanumeric(c) || c == U'+' || c == U'-'; };
  std::set<std::string> tokens;
  for (auto start = code_points.begin(); start != code_points.end();) {
    const auto end = std::find_if_not(start, code_points.end(), in_piece);
    if (std::any_of(start, end, [](char32_t c) { return common::is_alphanumeric(c); }))
      tokens.insert(common::to_lower_full(common::from_code_points({start, end})));
    // Steps over the separator, but never past the end.
    start = end == code_points.end() ? end : std::next(end);
  }
  return tokens;
}

}  // namespace knowledge::traversal
