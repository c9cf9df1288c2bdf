/*
 * Splits text into lowercase alphanumeric words and picks out those that look like identifiers: a
 * letter together with an ASCII digit or a trailing sign. Words lose their signs, so signed forms
 * come from traversal::label_tokens. The containment check compares exact strings against both
 * sets, so the identifiers passed in must already be lowercase.
 */
#include "knowledge/identifiers.hpp"

#include "common/text.hpp"
#include "knowledge/label_tokens.hpp"

#include <algorithm>

namespace knowledge {

namespace {

bool holds_letter(const std::string& token) {
  const std::u32string code_points = common::to_code_points(token);
  return std::any_of(code_points.begin(), code_points.end(), common::is_alphabetic);
}

}  // namespace

std::vector<std::string> words(std::string_view text) {
  const std::u32string code_points = common::to_code_points(text);
  std::vector<std::string> found;
  for (auto start = code_points.begin(); start != code_points.end();) {
    start = std::find_if(start, code_points.end(), common::is_alphanumeric);
    const auto end = std::find_if_not(start, code_points.end(), common::is_alphanumeric);
    // Text that ends in separators leaves an empty last range, which must not become a word.
    if (start != end) found.push_back(common::to_lower_full(common::from_code_points({start, end})));
    start = end;
  }
  return found;
}

std::set<std::string> tokens(std::string_view text) {
  std::vector<std::string> found = words(text);
  return {std::make_move_iterator(found.begin()), std::make_move_iterator(found.end())};
}

std::vector<std::string> literal_identifiers(std::string_view text) {
  std::set<std::string> found;
  for (const std::string& token : tokens(text))
    if (std::any_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }) && holds_letter(token))
      found.insert(token);
  // "L+" yields only the word "l", which has no digit and is skipped above; its label token "l+"
  // is what gets kept here.
  for (const std::string& token : traversal::label_tokens(text))
    if ((token.ends_with('+') || token.ends_with('-')) && holds_letter(token)) found.insert(token);
  return {found.begin(), found.end()};
}

bool contains_identifiers(std::string_view text, std::span<const std::string> identifiers) {
  if (identifiers.empty()) return true;
  return contains_identifiers(text, tokens(text), identifiers);
}

bool contains_identifiers(std::string_view text, const std::set<std::string>& text_tokens,
                          std::span<const std::string> identifiers) {
  const auto not_a_word = [&](const std::string& identifier) { return !text_tokens.contains(identifier); };
  // Label tokens cost a second pass over the text, so they are built only when some identifier is
  // not a plain word.
  if (std::none_of(identifiers.begin(), identifiers.end(), not_a_word)) return true;
  const std::set<std::string> labels = traversal::label_tokens(text);
  return std::all_of(identifiers.begin(), identifiers.end(), [&](const std::string& identifier) {
    return text_tokens.contains(identifier) || labels.contains(identifier);
  });
}

}  // namespace knowledge
