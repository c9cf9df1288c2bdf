#include "knowledge/identifiers.hpp"

#include "common/text.hpp"

#include <unicode/uchar.h>

#include <algorithm>

namespace knowledge {

namespace {

constexpr char32_t minus_sign = U'\u2212';

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool keeps_inside_label(char32_t c) { return common::is_alphanumeric(c) || c == U'+' || c == U'-'; }

// The lower-cased pieces of `text` between characters that `inside` refuses;
// a piece without any letter or number is dropped.
template <class Inside>
std::set<std::string> pieces(const std::u32string& text, Inside inside) {
  std::set<std::string> found;
  std::size_t start = 0;
  while (start < text.size()) {
    if (!inside(text[start])) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < text.size() && inside(text[end])) ++end;
    const std::u32string_view piece(text.data() + start, end - start);
    if (std::any_of(piece.begin(), piece.end(), common::is_alphanumeric))
      found.insert(common::to_lower_full(common::from_code_points(piece)));
    start = end;
  }
  return found;
}

std::set<std::string> label_pieces(std::u32string text) {
  std::replace(text.begin(), text.end(), minus_sign, U'-');
  return pieces(text, keeps_inside_label);
}

bool holds_letter(const std::string& token) {
  const std::u32string code_points = common::to_code_points(token);
  return std::any_of(code_points.begin(), code_points.end(), is_alphabetic);
}

}  // namespace

std::set<std::string> tokens(std::string_view text) {
  return pieces(common::to_code_points(text), common::is_alphanumeric);
}

std::set<std::string> label_tokens(std::string_view text) { return label_pieces(common::to_code_points(text)); }

std::vector<std::string> literal_identifiers(std::string_view text) {
  std::set<std::string> found;
  for (const std::string& token : tokens(text))
    if (std::any_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }) && holds_letter(token))
      found.insert(token);
  for (const std::string& token : label_tokens(text))
    if ((token.ends_with('+') || token.ends_with('-')) && holds_letter(token)) found.insert(token);
  return {found.begin(), found.end()};
}

bool contains_identifiers(std::string_view text, std::span<const std::string> identifiers) {
  if (identifiers.empty()) return true;
  const std::u32string code_points = common::to_code_points(text);
  std::set<std::string> known = pieces(code_points, common::is_alphanumeric);
  known.merge(label_pieces(code_points));
  return std::all_of(identifiers.begin(), identifiers.end(),
                     [&](const std::string& identifier) { return known.contains(identifier); });
}

}  // namespace knowledge
