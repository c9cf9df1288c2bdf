// The label tokens under which entity labels and mention literals are matched.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace knowledge::traversal {

/// The pieces of `text` made of letters, digits, "+" and "-" (U+2212 read as
/// "-") that hold a letter or digit, each fully lower-cased; ascending, unique.
std::set<std::string> label_tokens(std::string_view text);

}  // namespace knowledge::traversal
