// Fuzzes the ITE calculation and the reader of its JSON form.
//
// First byte even: the rest is read as entries of an inputs map, each a
// selector byte (below the number of known keys: that key; otherwise a key
// of its own, up to the next NUL byte) and a value up to the next NUL byte;
// an odd second bit starts the map from a complete zone, so that the later
// steps are reached. The calculation either answers, with a status of its
// four, no issue when "VÉRIFIÉ" and a JSON form that reads back equal, or
// refuses with "Fiche trop volumineuse." alone.
// First byte odd: the rest is JSON text for the reader; what it accepts is
// written and read back equal.
#include "common/json_codec.hpp"
#include "common/record.hpp"
#include "domain/app_error.hpp"
#include "ite/calculation.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 33> known_keys{
    "line",          "post",          "zone",           "electrification",    "mounting",
    "technology",    "frequency",     "termination",    "betType",            "monoEmitter",
    "kmStart",       "kmEnd",         "length",         "antennas",           "resistanceEmission",
    "resistanceReception", "measured_uvePlus", "measured_uveMinus", "measured_uvrPlus", "measured_uvrMinus",
    "measured_u1",   "measured_u2",   "measured_cadence", "shunt",            "technicalVisa",
    "visaAgent",     "visaDate",      "projectId",      "1,5KV",              "25KV",
    "CIT 1400CT1",   "Monorail",      "Birail"};

ite::Inputs complete_zone() {
  return {{"line", "L"},           {"post", "P"},           {"zone", "Z"},
          {"electrification", "1,5KV"}, {"mounting", "Ligne"}, {"technology", "Birail"},
          {"termination", "CIT 1400CT1"}, {"betType", "N.S1-BET-24-CC-4F"}, {"frequency", "F2"},
          {"length", "800"},       {"resistanceEmission", "4"}, {"resistanceReception", "5"},
          {"shunt", "x"},          {"measured_u1", "10"},   {"technicalVisa", "Validé par agent qualifié"}};
}

std::string_view take_field(std::string_view& rest) {
  const std::size_t end = rest.find('\0');
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return field;
}

void calculate(std::string_view rest, bool complete) {
  ite::Inputs inputs = complete ? complete_zone() : ite::Inputs{};
  while (!rest.empty()) {
    const auto selector = static_cast<unsigned char>(rest.front());
    rest.remove_prefix(1);
    const std::string key(selector < known_keys.size() ? known_keys[selector] : take_field(rest));
    inputs[key] = std::string(take_field(rest));
  }
  ite::Calculation result;
  try {
    result = ite::calculate(inputs);
  } catch (const domain::AppError& error) {
    if (error.message() != "Fiche trop volumineuse.") __builtin_trap();
    return;
  }
  const std::string& status = result.status;
  if (status != "INCOMPLET" && status != "NON CONFORME" && status != "À VÉRIFIER" && status != "VÉRIFIÉ")
    __builtin_trap();
  if (status == "VÉRIFIÉ" && !result.issues.empty()) __builtin_trap();
  if (common::from_text<ite::Calculation>(common::to_text(result)) != result) __builtin_trap();
}

void read(std::string_view text) {
  ite::Calculation read;
  try {
    read = common::from_text<ite::Calculation>(text);
  } catch (const common::ReadError&) {
    return;
  }
  if (common::from_text<ite::Calculation>(common::to_text(read)) != read) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0)
    calculate(rest, (data[0] & 2) != 0);
  else
    read(rest);
  return 0;
}
