// A text cut into its words: the maximal runs holding no Unicode White_Space
// character (space, tab, line breaks, U+00A0, U+2028, U+3000, ...).
#pragma once

#include <string_view>
#include <vector>

namespace common {

/// The words of UTF-8 `text`, in order, as views into it.
std::vector<std::string_view> unicode_words(std::string_view text);

}  // namespace common
