// Fuzzes the ITE maintenance workbook: values, further readings and a logo
// into render_with_releves, and the package reader on raw bytes.
//
// The input is cut at NUL bytes into fields. The first field's first byte
// chooses: 'z' reads the rest as a package (zip::read either refuses with
// zip::Error or answers entries within its bounds). Otherwise fields go by
// pairs (selector, value): a selector byte below the number of known keys
// names that key, 0xF0 starts the next reading (at most 22, so that the
// reading limit is crossed), 0xF1 makes the value the logo's bytes and
// anything else is a key of its own. The writer either refuses with an
// AppError or answers a package that zip::read opens with the template's
// entries.
#include "domain/app_error.hpp"
#include "ite/calculation.hpp"
#include "ite/maintenance.hpp"
#include "ite/zip_package.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::array<std::string_view, 40> known_keys{
    "line", "post", "centre", "zone", "electrification", "mounting", "technology", "frequency", "termination",
    "monoEmitter", "kmStart", "kmEnd", "resistanceEmission", "resistanceReception", "receptionStabilisation",
    "shunt", "betSupport", "betChassis", "betPlate", "betFuse", "rutaSupport", "rutaChassis", "rutaPlate",
    "posteCentre", "visaAgent", "notes", "checkShunt", "entryDate", "weatherHumidity", "weatherTemperature",
    "measured_uvePlus", "measured_cadence", "projectNumber", "emission", "rvType", "ual", "emitterL1",
    "receiverSerial", "technicalVisa", "length"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.empty() && bytes.front() == 'z') {
    try {
      const auto entries = ite::zip::read(bytes.substr(1));
      if (entries.size() > ite::zip::max_entries) std::abort();
    } catch (const ite::zip::Error&) {
    }
    return 0;
  }

  std::vector<std::string_view> fields;
  for (std::size_t at = 0; at <= bytes.size();) {
    const auto end = std::min(bytes.find('\0', at), bytes.size());
    fields.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  ite::Inputs zone;
  std::vector<ite::Inputs> readings;
  std::optional<ite::maintenance::IteLogo> logo;
  for (std::size_t k = 0; k + 1 < fields.size(); k += 2) {
    const std::string_view selector = fields[k], value = fields[k + 1];
    const std::size_t first = selector.empty() ? 0xFF : static_cast<unsigned char>(selector.front());
    ite::Inputs& target = readings.empty() ? zone : readings.back();
    if (first == 0xF0) {
      if (readings.size() < 22) readings.emplace_back();
    } else if (first == 0xF1) {
      logo = ite::maintenance::IteLogo{{value.begin(), value.end()}, 600, 1 + static_cast<std::uint32_t>(value.size())};
    } else if (first < known_keys.size()) {
      target[std::string(known_keys[first])] = std::string(value);
    } else {
      target[std::string(selector)] = std::string(value);
    }
  }

  try {
    const ite::Calculation calculation = ite::calculate(zone);
    const std::string package = ite::maintenance::render_with_releves(zone, calculation, readings, logo);
    const auto entries = ite::zip::read(package);
    if (entries.size() < 14 || entries[4].name != "xl/worksheets/sheet1.xml" ||
        entries[4].data.find("@@CV_") != std::string::npos)
      std::abort();
  } catch (const domain::AppError&) {
  }
  return 0;
}
