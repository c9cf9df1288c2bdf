// Fuzzes the reading of a reverse-geocoding answer as the weather command
// reads it: any bytes give a refusal of the JSON reader, nothing, or a
// trimmed place of 1 to 80 characters of valid UTF-8, e.g.:
//   build-fuzz/src/fuzz_weather_place -max_total_time=60 ../src/maps/fuzz/corpus/weather_place
#include "common/json.hpp"
#include "common/json_codec.hpp"
#include "common/text.hpp"
#include "maps/weather_place.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  nlohmann::json answer;
  try {
    answer = common::parse_json(bytes, common::Duplicates::keep_last);
  } catch (const common::ReadError&) {
    return 0;
  }
  const auto place = maps::weather::place_name(answer);
  if (!place) return 0;
  const std::size_t characters = common::to_code_points(*place).size();
  if (characters == 0 || characters > maps::weather::place_characters || !common::is_utf8(*place) ||
      common::trim_unicode_whitespace(*place).size() != place->size())
    std::abort();
  return 0;
}
