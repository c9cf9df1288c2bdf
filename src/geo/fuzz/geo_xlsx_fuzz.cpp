// Fuzzes the workbook reading of geo_xlsx: any bytes as a stored workbook
// answer a parts object whose every part is kept and within its bound, or
// one of the seven refusals. Run with a malloc limit under the bounds'
// reach (a kept part inflates to at most 20,000,000 bytes and its Base64 to
// 26,666,668), e.g.:
//   build-fuzz/src/fuzz_geo_xlsx -malloc_limit_mb=64 -max_total_time=60 ../src/geo/fuzz/corpus/geo_xlsx
#include "domain/app_error.hpp"
#include "geo/workbook.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 7> refusals{
    "Classeur illisible.",          "Trop d’entrées dans ce classeur.", "Archive endommagée.",
    "Classeur décompressé trop volumineux.", "Classeur incomplet.", "XML invalide.",
    "Entités XML non autorisées."};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view workbook(reinterpret_cast<const char*>(data), size);
  try {
    std::size_t total = 0;
    for (const auto& [name, part] : geo::workbook_parts(workbook)) {
      if (!geo::kept_part(name)) std::abort();
      if (part.size() > geo::max_part_bytes * 4 / 3 + 4) std::abort();
      total += part.size();
    }
    if (total > geo::max_parts_bytes * 4 / 3 + 4 * geo::max_workbook_entries) std::abort();
  } catch (const domain::AppError& refusal) {
    if (refusal.kind() != domain::ErrorKind::Validation ||
        std::ranges::find(refusals, refusal.message()) == refusals.end())
      std::abort();
  }
  return 0;
}
