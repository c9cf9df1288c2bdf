// What a cable life sheet still misses and the warnings about its figures,
// with the texts they show: cell labels, kilometre points, measured values.
#include "sync_protocol/fiche_vie_cable/fiche.hpp"

#include <common/text.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace sync_protocol::fiche_vie_cable {
namespace {

// A number as the sentences write it, with a decimal comma.
std::string decimal_comma(std::string text) {
  std::ranges::replace(text, '.', ',');
  return text;
}

// Rounds for display only. An admissible value of 10 / 1.2 = 8.333 is shown as "8,3", while the
// comparisons use the unrounded number.
std::string one_decimal(double value) { return decimal_comma(fmt::format("{:.1f}", value)); }

// Whole metres of a kilometre point, halves away from zero, saturating.
std::int64_t whole_metres(double km) {
  const double metres = std::round(km * 1000);
  // NaN compares false with both bounds below, so it has to be caught here: converting it to an
  // integer is undefined.
  if (std::isnan(metres)) return 0;
  // The bound is 2^63, which a double holds exactly, unlike the largest 64-bit integer. Using >=
  // sends that value to the limit instead of into an undefined cast.
  if (metres >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (metres <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(metres);
}

// The check whose date is greatest as text; of equal dates, the last.
const TechnicalCheck* latest_check(const std::vector<TechnicalCheck>& checks) {
  const TechnicalCheck* latest = nullptr;
  // Text order equals date order as long as the dates are written year first with padded months
  // and days. An empty date sorts before any other.
  for (const TechnicalCheck& check : checks)
    if (latest == nullptr || check.date >= latest->date) latest = &check;
  return latest;
}

// Accepts a run that never falls or one that never rises. Equal neighbours are allowed, so 1.2,
// 1.2, 1.5 passes, and so do empty and single-value lists.
bool monotonic(const std::vector<double>& values) {
  return std::is_sorted(values.begin(), values.end()) ||
         std::is_sorted(values.begin(), values.end(), [](double a, double b) { return a > b; });
}

// Only the latest check is judged; older ones are ignored. A measurement equal to the admissible
// value gives no warning.
void insulation_warnings(const FicheVieCable& sheet, double admissible, std::vector<std::string>& out) {
  const TechnicalCheck* check = latest_check(sheet.checks);
  if (check == nullptr) return;
  if (check->insulation_wires_mohm && *check->insulation_wires_mohm < admissible)
    out.push_back(fmt::format("Isolement entre conducteurs de {} MΩ inférieur à l'admissible {} MΩ.",
                              number_text(*check->insulation_wires_mohm), one_decimal(admissible)));
  if (check->insulation_earth_mohm && *check->insulation_earth_mohm < admissible)
    out.push_back(fmt::format("Isolement conducteurs / terre de {} MΩ inférieur à l'admissible {} MΩ.",
                              number_text(*check->insulation_earth_mohm), one_decimal(admissible)));

  std::vector<std::string> below;
  for (const auto& [key, value] : check->matrix) {
    const auto measured = reading(value);
    // Cells that cannot be read as a value are passed over, and so are those marked as above,
    // whose number is not the measurement itself.
    if (measured && !measured->above && measured->value < admissible)
      below.push_back(fmt::format("{} ({} MΩ)", cell_label(key), decimal_comma(value)));
  }
  if (!below.empty()) {
    std::string list;
    // At most six cells are named and the rest are counted. With 8 cells too low, the sentence
    // lists six and ends with " et 2 autre(s)".
    for (std::size_t i = 0; i < below.size() && i < 6; ++i) {
      if (i > 0) list += ", ";
      list += below[i];
    }
    const std::string rest = below.size() > 6 ? fmt::format(" et {} autre(s)", below.size() - 6) : "";
    out.push_back(fmt::format("Matrice : {} case(s) sous l'admissible : {}{}.", below.size(), list, rest));
  }

  if (!sheet.cable_type) return;
  const std::uint32_t count = elements(*sheet.cable_type);
  for (const auto& [key, value] : check->matrix) {
    const auto pair = cell(key);
    // Keys that are not cells are skipped. One warning covers the whole matrix, hence the return
    // at the first cell outside the cable.
    if (pair && (pair->first > count || pair->second > count)) {
      out.push_back(fmt::format("La matrice contient des mesures au-delà des {} éléments du câble.", count));
      return;
    }
  }
}

}  // namespace

// Writes the shortest digits that read back as the same number, without an exponent, so 0.5 gives
// "0,5" and 20 gives "20". The buffer must hold the longest fixed form of a double, a little over
// 300 characters, because the conversion's error code is not looked at.
std::string number_text(double value) {
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return decimal_comma(std::string(buffer, written.ptr));
}

// A first index of 0 stands for earth and is written last: 0 and 3 give "3/terre", 1 and 3 give
// "1/3". A key that is not a cell is returned unchanged.
std::string cell_label(std::string_view key) {
  const auto pair = cell(key);
  if (!pair) return std::string(key);
  if (pair->first == 0) return fmt::format("{}/terre", pair->second);
  return fmt::format("{}/{}", pair->first, pair->second);
}

// Rounds to metres before splitting, so the carry reaches the kilometres: 12.9996 km is 13000 m
// and gives "13+000". The metre part is padded to three digits, as in "12+005".
std::string pk_text(double km) {
  const std::int64_t metres = whole_metres(km);
  return fmt::format("{}+{:03}", metres / 1000, std::abs(metres % 1000));
}

// A quarte counts for two elements, so 14 quartes give 28. The other kinds count one each, and the
// doubled number is capped at 65535.
std::uint32_t elements(const CableType& type) {
  if (type.kind == "quarte") return std::min<std::uint32_t>(type.count * 2U, 65535);
  return type.count;
}

// The reference is divided by the length in kilometres, so a longer cable is allowed a lower
// value. In service, 500 m gives 10 / 0.5 = 20 MΩ; in any other state it gives 200 MΩ. Without a
// finite, positive length there is no result, which also rules out a division by zero.
std::optional<double> admissible_mohm(const FicheVieCable& sheet) {
  if (!sheet.length_m || !std::isfinite(*sheet.length_m) || *sheet.length_m <= 0) return std::nullopt;
  const double reference = sheet.state == "en_service" ? 10 : 100;
  return reference / (*sheet.length_m / 1000);
}

// The labels come out in a fixed order and point to string literals, so they remain valid after
// the sheet is gone.
std::vector<std::string_view> FicheVieCable::missing() const {
  std::vector<std::string_view> out;
  if (!cable_type) out.push_back("type de câble");
  // Written as a negated comparison so that NaN also counts as missing.
  if (!length_m || !(*length_m > 0)) out.push_back("longueur du câble");
  if (common::is_blank(track)) out.push_back("voie");
  if (!pk_km) out.push_back("PK");
  if (common::is_blank(schema)) out.push_back("schéma");
  if (common::is_blank(origin.centre)) out.push_back("centre d'origine");
  if (common::is_blank(origin.connection)) out.push_back("raccordement d'origine");
  if (common::is_blank(destination.centre)) out.push_back("centre de destination");
  if (common::is_blank(destination.connection)) out.push_back("raccordement de destination");
  // A segment row counts once its length is given: an empty row is still to fill.
  const auto filled = std::count_if(segments.begin(), segments.end(), [](const Segment& segment) {
    return segment.length_m && *segment.length_m > 0;
  });
  if (filled == 0)
    out.push_back("au moins un tronçon");
  else if (filled >= 2 && junctions.empty())
    out.push_back("boîtes de jonction entre tronçons");
  // The same choice as in the warnings: only the latest check has to be complete. Without one, a
  // single entry stands for the whole section and the function ends, since there are no fields to
  // ask for.
  const TechnicalCheck* check = latest_check(checks);
  if (check == nullptr) {
    out.push_back("vérification technique");
    return out;
  }
  if (common::is_blank(check->date)) out.push_back("date de la vérification");
  // Temperature and humidity share one entry, so missing either or both adds it once.
  if (common::is_blank(check->temperature) || common::is_blank(check->humidity)) out.push_back("état atmosphérique");
  if (common::is_blank(check->continuity)) out.push_back("continuité");
  if (common::is_blank(check->witness_pair)) out.push_back("paire témoin");
  if (!check->insulation_wires_mohm) out.push_back("isolement entre conducteurs");
  if (!check->insulation_earth_mohm) out.push_back("isolement conducteurs / terre");
  if (common::is_blank(check->agent)) out.push_back("agent VT");
  if (common::is_blank(check->entity)) out.push_back("entité");
  return out;
}

std::vector<std::string> FicheVieCable::warnings() const {
  std::vector<std::string> out;

  // One segment without a length would make the total too low, so the sum is compared only when
  // every segment has one.
  const bool every_length = std::all_of(segments.begin(), segments.end(), [](const Segment& s) { return s.length_m.has_value(); });
  if (!segments.empty() && every_length && length_m) {
    double sum = 0;
    for (const Segment& segment : segments) sum += *segment.length_m;
    // The tolerance is 0.5 % of the cable length but at least one metre. For 1000 m it is 5 m, so
    // a total of 995 passes and 994 warns; for 100 m it is 1 m.
    if (std::abs(*length_m - sum) > std::max(0.005 * *length_m, 1.0))
      out.push_back(fmt::format("Les tronçons totalisent {:.0f} m pour un câble de {:.0f} m.", sum, *length_m));
  }

  // A chain of segments needs one box fewer than it has segments: 3 segments need 2. The test for
  // two or more comes first because the size is unsigned and subtracting 1 from zero would wrap.
  if (segments.size() >= 2 && junctions.size() != segments.size() - 1)
    out.push_back(fmt::format("{} tronçons demandent {} boîte(s) de jonction, {} saisie(s).", segments.size(),
                              segments.size() - 1, junctions.size()));

  std::vector<double> points;
  for (const Junction& junction : junctions)
    if (junction.pk_km) points.push_back(*junction.pk_km);
  // Both directions pass, since the points may rise or fall along the cable. Boxes without a point
  // were left out above.
  if (!monotonic(points)) out.emplace_back(std::string_view("Les PK des boîtes de jonction ne se suivent pas depuis l'origine."));

  if (!junctions.empty() && length_m && pk_km) {
    for (const Junction& junction : junctions) {
      // The distance is taken on either side of the cable's own point, with one metre of slack.
      // For a 500 m cable at 12.000, a box at 12.600 is 0.6 km away, beyond 0.501, and is
      // reported.
      if (junction.pk_km && std::abs(*junction.pk_km - *pk_km) > *length_m / 1000 + 0.001) {
        out.push_back(fmt::format("BJ au PK {} : hors de la longueur du câble depuis le PK {}.",
                                  pk_text(*junction.pk_km), pk_text(*pk_km)));
        // The first box out of reach is enough; later ones add no sentence.
        break;
      }
    }
  }

  if (segments.size() > 16 || junctions.size() > 16)
    out.emplace_back(std::string_view("La fiche de vie imprimée contient 16 tronçons et 16 BJ au plus : une fiche suite sera nécessaire."));

  // Counted in elements and not in the type's own unit: 28 quartes make 56 and pass, 29 make 58
  // and warn.
  if (cable_type && elements(*cable_type) > 56)
    out.emplace_back(std::string_view("La fiche d'isolement compte 56 lignes : ce câble en demande davantage."));

  // Without a usable cable length the whole group is skipped, including the warning about cells
  // beyond the cable.
  if (const auto admissible = admissible_mohm(*this)) insulation_warnings(*this, *admissible, out);
  return out;
}

}  // namespace sync_protocol::fiche_vie_cable
