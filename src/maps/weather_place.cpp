/*
 * Both candidate members go through one helper that turns a missing, non-string or blank value
 * into none, so a blank city falls through to the locality.
 */
#include "maps/weather_place.hpp"

#include "common/text.hpp"

#include <string_view>

namespace maps::weather {
namespace {

std::optional<std::string> trimmed_text(const nlohmann::json& answer, const char* member) {
  const auto found = answer.find(member);
  if (found == answer.end() || !found->is_string()) return std::nullopt;
  const std::string_view text = common::trim_unicode_whitespace(found->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  // The limit counts code points, not bytes: 100 letters of two bytes each are cut to 80 letters,
  // 160 bytes, with none split.
  const std::u32string characters = common::to_code_points(text);
  if (characters.size() <= place_characters) return std::string(text);
  // The cut may end on white space that stood inside the name.
  const std::string cut = common::from_code_points(std::u32string_view(characters).substr(0, place_characters));
  // The first character is not white space, so this trim cannot leave an empty name.
  return std::string(common::trim_unicode_whitespace(cut));
}

}  // namespace

std::optional<std::string> place_name(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  if (std::optional<std::string> city = trimmed_text(answer, "city")) return city;
  return trimmed_text(answer, "locality");
}

}  // namespace maps::weather
