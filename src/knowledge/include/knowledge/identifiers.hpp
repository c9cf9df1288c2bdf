// Word tokens and the literal identifiers of a text: the codes
// (document numbers, equipment marks) that a search keeps exact where the
// full-text index matches loosely.
//
//   const std::vector<std::string> ids = knowledge::literal_identifiers("Signal C12+ sur voie 2");  // c12, c12+
//   knowledge::contains_identifiers("Notice du signal C12+ (voie 2)", ids);                        // true
//
// Texts are UTF-8 (an invalid sequence reads as U+FFFD); tokens are lower-cased
// with the full Unicode mapping, accents kept, and ordered by their bytes.
// Pure functions, safe on any thread.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge {

/// The pieces between characters that are neither letters nor numbers,
/// lower-cased, in text order with their repeats.
std::vector<std::string> words(std::string_view text);

/// The distinct words of `text`.
std::set<std::string> tokens(std::string_view text);

/// The word tokens holding an ASCII digit and a letter, with the label tokens
/// (traversal::label_tokens) ending in "+" or "-" that hold a letter;
/// distinct, in byte order.
std::vector<std::string> literal_identifiers(std::string_view text);

/// Every identifier (as literal_identifiers writes them: an identifier with a
/// capital never matches) is a word or label token of `text`; true for none.
bool contains_identifiers(std::string_view text, std::span<const std::string> identifiers);

/// contains_identifiers of `text` whose tokens (`tokens(text)`) are known:
/// the label tokens are read only for an identifier that is not a word.
bool contains_identifiers(std::string_view text, const std::set<std::string>& text_tokens,
                          std::span<const std::string> identifiers);

}  // namespace knowledge
