// The place name of a reverse-geocoding answer, as the weather card shows it.
//
//   std::optional<std::string> place = maps::weather::place_name(answer);
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace maps::weather {

inline constexpr std::size_t place_characters = 80;

/// The answer's trimmed `city`, else its trimmed `locality`, cut to 80
/// characters and trimmed again; none when neither holds text.
std::optional<std::string> place_name(const nlohmann::json& answer);

}  // namespace maps::weather
