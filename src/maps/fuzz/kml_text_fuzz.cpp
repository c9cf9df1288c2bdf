// Fuzzes the reading of KML and KMZ bytes: any bytes answer UTF-8 text
// within the bound, or one of the reading's refusals, e.g.:
//   build-fuzz/src/fuzz_kml_text -malloc_limit_mb=128 -max_total_time=60 ../src/maps/fuzz/corpus/kml_text
#include "domain/app_error.hpp"
#include "maps/kml.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 5> refusals{
    "Carte trop volumineuse (20 Mo au plus).", "KML illisible (UTF-8 attendu).", "Fichier KMZ illisible.",
    "Aucun calque KML dans ce fichier KMZ.", "KML trop volumineux."};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const std::string text = maps::kml_text(bytes);
    if (text.size() > maps::kml_bound || !common::is_utf8(text)) std::abort();
    // Plain KML comes back unchanged.
    if (!bytes.starts_with("PK") && text != bytes) std::abort();
  } catch (const domain::AppError& refusal) {
    if (refusal.kind() != domain::ErrorKind::Validation ||
        std::ranges::find(refusals, refusal.message()) == refusals.end())
      std::abort();
  }
  return 0;
}
