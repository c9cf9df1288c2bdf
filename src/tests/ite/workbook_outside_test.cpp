// The program's side of the workbook's outside check (outside/check_workbook.py):
// skipped unless CORVANTILE_ITE_WORKBOOK_OUT names a folder, into which it
// writes a filled one-zone workbook with 20 further readings and a logo, and
// a three-zone workbook.
#include "ite/maintenance.hpp"
#include "tests/ite/reference_zone.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace workbook_outside_test {

// Binary mode keeps the bytes as rendered: an .xlsx file is a ZIP archive, which newline
// translation on Windows would corrupt. When ASSERT_TRUE fails it leaves this function only, and
// the calling test goes on to its next file.
void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

TEST(IteWorkbookOutside, WritesFilledWorkbooks) {
  const char* folder = std::getenv("CORVANTILE_ITE_WORKBOOK_OUT");
  // GTEST_SKIP returns from the test body, so folder is never null below.
  if (folder == nullptr) GTEST_SKIP() << "run by check_workbook.py";
  ite::Inputs zone = ite_testing::reference_zone();
  // The notes hold & and <, which have to be escaped in the XML parts of the workbook.
  zone.insert({{"visaAgent", "A. Martin"}, {"entryDate", "2026-03-05"}, {"checkShunt", "X"}, {"notes", "R&D <ok>"},
               {"weatherHumidity", "Sec (S)"}, {"posteCentre", "Poste"}, {"betFuse", "2A"}, {"betPlate", "P1"},
               {"rutaChassis", "R9"}, {"projectNumber", "2026-04"}});
  const ite::Calculation calculation = ite::calculate(zone);
  std::vector<ite::Inputs> readings;
  // The twenty readings are dated 2026-04-01 to 2026-04-20, with values 60 to 79. The zero is
  // added while i < 9: i = 8 gives day 09 and i = 9 gives day 10.
  for (int i = 0; i < 20; ++i)
    readings.push_back({{"visaAgent", "Agent " + std::to_string(i + 1)}, {"measured_uvePlus", std::to_string(60 + i)},
                        {"entryDate", "2026-04-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1)}});
  // A small but real JPEG: 1 × 1 pixel, grey.
  static const std::uint8_t jpeg[] = {
      0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x08, 0x06, 0x06, 0x07, 0x06, 0x05, 0x08, 0x07, 0x07, 0x07, 0x09,
      0x09, 0x08, 0x0A, 0x0C, 0x14, 0x0D, 0x0C, 0x0B, 0x0B, 0x0C, 0x19, 0x12, 0x13, 0x0F, 0x14, 0x1D, 0x1A, 0x1F,
      0x1E, 0x1D, 0x1A, 0x1C, 0x1C, 0x20, 0x24, 0x2E, 0x27, 0x20, 0x22, 0x2C, 0x23, 0x1C, 0x1C, 0x28, 0x37, 0x29,
      0x2C, 0x30, 0x31, 0x34, 0x34, 0x34, 0x1F, 0x27, 0x39, 0x3D, 0x38, 0x32, 0x3C, 0x2E, 0x33, 0x34, 0x32, 0xFF,
      0xC0, 0x00, 0x0B, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09,
      0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x2A, 0x9F,
      0xFF, 0xD9};
  const ite::maintenance::IteLogo logo{{std::begin(jpeg), std::end(jpeg)}, 600, 300};
  const std::filesystem::path out(folder);
  write(out / "zone.xlsx", ite::maintenance::render_with_releves(zone, calculation, readings, logo));
  // Empty inputs and no logo: the sheet with nothing filled in.
  write(out / "blank.xlsx", ite::maintenance::render_logo({}, ite::calculate({}), std::nullopt));
  ite::Inputs second = zone;
  // Excel refuses / and : in sheet names, so a sheet cannot carry this zone's name as it stands.
  second["zone"] = "A/B:C";
  write(out / "collection.xlsx",
        ite::maintenance::render_collection({{zone, calculation}, {second, calculation}, {{}, ite::calculate({})}}));
}

}  // namespace workbook_outside_test
