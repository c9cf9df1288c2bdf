// The documentary service's presence answer, read back as a JSON value: at
// most presence_answer_cap bytes (the caller's bounded read stops there) and
// our strict reader's nesting bound. Anything else is Validation
// "Présence illisible".
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace commands::notebook_presence {

inline constexpr std::size_t presence_answer_cap = 262144;

nlohmann::json read_answer(std::string_view body);

}  // namespace commands::notebook_presence
