// A notebook's presence: where it is shared (src/cahier_vt/presence.cpp)
// and the documentary service's presence answer, read back as a JSON value:
// at most presence_answer_cap bytes (the caller's bounded read stops there)
// and our strict reader's nesting bound. Anything else is Validation
// "Présence illisible".
#pragma once

#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cahier_vt {

inline constexpr std::size_t presence_answer_cap = 262144;

nlohmann::json read_answer(std::string_view body);

/// Where a notebook's presence is shared: its project and the bound
/// organisation.
struct Place {
  std::string project;
  std::string organization;
};
/// The notebook's place, with the refusals of reading the notebook; Storage
/// for a workstation working alone, which has no presence to share.
Place place(const sqlite::Connection& db, std::string_view notebook_id, std::int64_t now);

}  // namespace cahier_vt
