// Random plan documents through matches: at most 20 matches of twelve members
// in the plan's order, each text at most 8000 bytes; refusals are "plan hors
// périmètre", "recherche invalide" or the budget.
//
// Input: the search text, a line feed, then JSON: an array is taken as the
// objects of a live plan, anything else as the plan itself.
#include "knowledge/geo.hpp"

#include "common/json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = bytes.find('\n');
  if (cut == std::string_view::npos) return 0;
  nlohmann::json plan;
  try {
    common::strict_precheck(bytes.substr(cut + 1), 1U << 20);
    plan = common::parse_json(bytes.substr(cut + 1));
  } catch (const std::exception&) {
    return 0;
  }
  if (plan.is_array()) plan = {{"schema", 1}, {"id", "plan-1"}, {"projectId", "p1"}, {"objects", std::move(plan)}};

  const auto found = knowledge::geo::matches(plan, "p1", "plan-1", std::string(64, 'a'), bytes.substr(0, cut));
  if (!found) {
    const auto text = found.error().text();
    if (found.error().kind() != knowledge::Error::Kind::budget && text != "plan hors périmètre" &&
        text != "recherche invalide")
      std::abort();
    return 0;
  }
  if (found->matches.size() > 20 || (found->truncated && found->matches.size() != 20)) std::abort();
  std::size_t previous = 0;
  for (const nlohmann::json& match : found->matches) {
    if (match.size() != 12 || match.at("text").get_ref<const std::string&>().size() > 8000) std::abort();
    const std::size_t index = std::stoul(match.at("locator").get<std::string>().substr(9));
    if (&match != &found->matches.front() && index <= previous) std::abort();
    previous = index;
  }
  return 0;
}
