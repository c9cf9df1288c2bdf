// The objects of a live geo plan that answer a search text, each with what a
// proof needs to cite it: the plan, the object, the hash of the stored plan
// document and a JSON Pointer into it.
//
//   if (!knowledge::geo::readable(plan, project, plan_id)) continue;
//   const auto found = knowledge::geo::matches(plan, project, plan_id, plan_sha, "signal C12");
//
// Pure functions over an already parsed document, safe on any thread.
#pragma once

#include "knowledge/error.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <string_view>
#include <vector>

namespace knowledge::geo {

inline constexpr std::size_t max_objects = 10000;
inline constexpr std::size_t max_matches = 20;

/// A live plan (schema the integer 1, neither deleted nor archived) of that
/// project with that identifier, compared byte for byte.
bool readable(const nlohmann::json& plan, std::string_view project_id, std::string_view plan_id);

struct Matches {
  std::vector<nlohmann::json> matches;  // objects of twelve members, in the plan's order
  bool truncated = false;               // a 21st object matched
};

/// The objects whose text ("label · axis · pk" from the members that are
/// strings) holds one of the query's terms and every one of its identifiers
/// (records::query). "plan hors périmètre" when the plan is not readable,
/// the query's refusal, Error::budget for objects missing or past 10,000, or
/// an object's text over 8000 bytes.
std::expected<Matches, Error> matches(const nlohmann::json& plan, std::string_view project_id,
                                      std::string_view plan_id, std::string_view source_sha,
                                      std::string_view search_text);

}  // namespace knowledge::geo
