// The steps of ite::calculate, in the order they run: the input guard, the
// rule set, the required fields and the BET type, the numbers and the
// length, the table, its range, the resistances and the frequency; then,
// once nothing is missing, the setting row, the stabilisation, the
// connections, the frequency values, the measurements and the status.
//
// The rule set of this edition carries only some rows of the birail and CIT
// tables. A setting row answers only the lengths of its own 50 m band and a
// number of turns only a CIT row that is carried; any other length or turns
// value ends the calculation with one issue ("Tables ITE incomplètes dans
// cette version : …") and the status "INCOMPLET", nothing looked up
// elsewhere.
#include "ite/calculation.hpp"

#include "common/json.hpp"
#include "common/text.hpp"
#include "domain/app_error.hpp"
#include "ite/rule_set.hpp"
#include "sync_protocol/geo.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace ite {
namespace {

using nlohmann::json;

constexpr std::string_view status_incomplete = "INCOMPLET";
constexpr std::string_view status_not_conforming = "NON CONFORME";
constexpr std::string_view status_to_check = "À VÉRIFIER";
constexpr std::string_view status_verified = "VÉRIFIÉ";
constexpr std::string_view not_feasible = "NON RÉALISABLE";

constexpr double number_limit = 1'000'000'000;
constexpr std::uint64_t max_kilometre_point = 999'999'999;  // metres: six digits of kilometres
constexpr double shortest_length = 23;  // metres, excluded from every table
constexpr double band_width = 50;       // metres: each setting row covers one band
constexpr double line_emission_limit = 10.5;
constexpr double post_emission_limit = 21;
constexpr double reception_limit = 60;

constexpr std::array<std::string_view, 9> required_fields{
    "line", "post", "zone", "electrification", "mounting", "technology", "frequency", "termination", "betType"};

// The value keys of the 17 cells of a setting row, by position.
constexpr std::array<std::string_view, 17> setting_columns{
    "tableLength", "interval",    "emissionTurns", "receptionTurns", "receiverBridge", "uvePlusMin",
    "uvePlusMax",  "uveMinusMin", "uveMinusMax",   "uvrPlusMin",     "uvrPlusMax",     "uvrMinusMin",
    "uvrMinusMax", "u1Min",       "u1Max",         "u2Min",          "u2Max"};

// The measurements, in the order they are graded: name, input, and the
// value keys of the range.
struct Measurement {
  std::string_view name;
  std::string_view input;
  std::string_view min;
  std::string_view max;
};
constexpr std::array<Measurement, 7> measurements_graded{{
    {"uvePlus", "measured_uvePlus", "uvePlusMin", "uvePlusMax"},
    {"uveMinus", "measured_uveMinus", "uveMinusMin", "uveMinusMax"},
    {"uvrPlus", "measured_uvrPlus", "uvrPlusMin", "uvrPlusMax"},
    {"uvrMinus", "measured_uvrMinus", "uvrMinusMin", "uvrMinusMax"},
    {"u1", "measured_u1", "u1Min", "u1Max"},
    {"u2", "measured_u2", "u2Min", "u2Max"},
    {"cadence", "measured_cadence", "cadenceMin", "cadenceMax"},
}};

// Every input key the calculation reads, in byte order.
constexpr std::array<std::string_view, 27> read_keys{
    "antennas",          "betType",          "electrification",   "frequency",        "kmEnd",
    "kmStart",           "length",           "line",              "measured_cadence", "measured_u1",
    "measured_u2",       "measured_uveMinus", "measured_uvePlus", "measured_uvrMinus", "measured_uvrPlus",
    "monoEmitter",       "mounting",         "post",              "resistanceEmission", "resistanceReception",
    "shunt",             "technicalVisa",    "technology",        "termination",      "visaAgent",
    "visaDate",          "zone"};
// read_key_index searches by bisection, so a key added out of byte order must fail the build here;
// otherwise its input could silently read as empty.
static_assert(std::is_sorted(read_keys.begin(), read_keys.end()));

// Computed from the table, so a longer key added later raises the bound by itself; today it is the
// 19 bytes of "resistanceReception".
constexpr std::size_t longest_read_key = std::max_element(read_keys.begin(), read_keys.end(), [](auto a, auto b) {
                                            return a.size() < b.size();
                                          })->size();

// The position in read_keys is also the slot in Fields::values_. A key that the calculation does
// not read gives nothing, and Fields::take then ignores it.
std::optional<std::size_t> read_key_index(std::string_view key) {
  if (key.size() > longest_read_key) return std::nullopt;  // without reading the key's bytes
  const auto found = std::lower_bound(read_keys.begin(), read_keys.end(), key);
  if (found == read_keys.end() || *found != key) return std::nullopt;
  return static_cast<std::size_t>(found - read_keys.begin());
}

// The trimmed values of the keys the calculation reads, taken in one pass
// over the inputs; an absent key reads as empty.
class Fields {
 public:
  void take(std::string_view key, std::string_view text) {
    // Stores a view, not a copy: the texts passed in must outlive this object and everything that
    // keeps one of its values.
    if (const auto index = read_key_index(key)) values_[*index] = common::trim_unicode_whitespace(text);
  }
  /// `key` must be one of read_keys (bad_optional_access otherwise).
  std::string_view operator[](std::string_view key) const { return values_[read_key_index(key).value()]; }

 private:
  std::array<std::string_view, read_keys.size()> values_{};
};

constexpr std::string_view mono_common = "Mono poste commun";

// The trimmed inputs that choose the table.
struct Choice {
  std::string_view electrification;
  std::string_view technology;
  std::string_view mounting;
  std::string_view termination;
  std::string_view mono_emitter;
};

// One supported assembly and the name of the table that answers it. Several assemblies may name
// the same table, as the two 25KV terminations do for each mounting.
struct Combination {
  Choice choice;  // mono_emitter is compared for monorail only
  std::string_view table;
};

// The spellings here are the reference: spelled() maps an input onto them and table_of() then
// compares byte for byte. The empty last field of the birail rows means that the emitter plays no
// part.
constexpr std::array<Combination, 11> combinations{{
    {{"1,5KV", "Monorail", "Poste", "TV-TH1", "Individuel"}, "1k5 Monorail"},
    {{"1,5KV", "Birail", "Ligne", "CIT 1400CT1", ""}, "Birail RE=10"},
    {{"1,5KV", "Birail", "Ligne", "CIT 1000CT3", ""}, "1k5 CIT1000 ligne"},
    {{"1,5KV", "Birail", "Poste", "CIT 1400CT1", ""}, "Birail RE 20"},
    {{"1,5KV", "Birail", "Poste", "CIT 1000CT3", ""}, "1k5 CIT1000 poste"},
    {{"25KV", "Birail", "Ligne", "CIT 180AT", ""}, "25kV Birail ligne"},
    {{"25KV", "Birail", "Ligne", "CIT 430AT", ""}, "25kV Birail ligne"},
    {{"25KV", "Birail", "Poste", "CIT 180AT", ""}, "25kV Birail poste"},
    {{"25KV", "Birail", "Poste", "CIT 430AT", ""}, "25kV Birail poste"},
    {{"25KV", "Monorail", "Poste", "TV-THD2", "Commun"}, mono_common},
    {{"25KV", "Monorail", "Poste", "TV-TH1", "Individuel"}, "Mono poste ind"},
}};

// The fields of a choice, by input key.
constexpr std::array<std::pair<std::string_view, std::string_view Choice::*>, 5> choice_fields{{
    {"electrification", &Choice::electrification},
    {"technology", &Choice::technology},
    {"mounting", &Choice::mounting},
    {"termination", &Choice::termination},
    {"monoEmitter", &Choice::mono_emitter},
}};

// Bytes of the UTF-8 character that starts with `lead` (1 for a stray byte).
std::size_t character_bytes(unsigned char lead) {
  // The ranges are tested from the highest lead down: 0xE2 gives 3 and 0xC3 gives 2. Continuation
  // bytes (0x80 to 0xBF) and values from 0xF8 up fall through to 1, so the caller always advances.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// `text` without its white space, anywhere, and lower-cased: "CIT 1400 CT1"
// and "cit 1400ct1" fold alike.
std::string folded(std::string_view text) {
  // Each turn either drops the blanks at the front or copies one whole character. Moving by
  // characters keeps the trim from starting in the middle of a multi-byte one.
  std::string kept;
  while (!text.empty()) {
    const std::string_view after = common::trim_unicode_whitespace_start(text);
    if (after.size() != text.size()) {
      text = after;
      continue;
    }
    // A character cut off by the end of the text announces more bytes than remain; the minimum
    // keeps remove_prefix within the view.
    const std::size_t bytes = std::min(character_bytes(static_cast<unsigned char>(text.front())), text.size());
    kept.append(text.substr(0, bytes));
    text.remove_prefix(bytes);
  }
  return common::to_lower_full(kept);
}

// The combinations' own spelling of a choice `field` that `text` names with
// another case or other blanks; otherwise `text`.
std::string_view spelled(std::string_view Choice::*field, std::string_view text) {
  // An empty input must stay empty, so that it is still reported as a missing field and matches no
  // spelling.
  if (text.empty()) return text;
  const std::string wanted = folded(text);
  for (const Combination& c : combinations) {
    const std::string_view spelling = c.choice.*field;
    // The result views the static table, not the input. Empty spellings are skipped because they
    // stand for "not compared" in birail rows, not for a value that a user can name.
    if (!spelling.empty() && folded(spelling) == wanted) return spelling;
  }
  // An unknown text goes back as typed: table_of then finds no match, and unmatched can still
  // quote or classify it.
  return text;
}

// Expects fields already passed through spelled(), since "birail" or "CIT 1400 CT1" would not
// match here. The emitter is tested for monorail alone, so a leftover emitter value does not block
// a birail choice.
std::optional<std::string_view> table_of(const Choice& zone) {
  for (const Combination& c : combinations) {
    const Choice& want = c.choice;
    if (zone.electrification == want.electrification && zone.technology == want.technology &&
        zone.mounting == want.mounting && zone.termination == want.termination &&
        (want.technology != "Monorail" || zone.mono_emitter == want.mono_emitter))
      return c.table;
  }
  return std::nullopt;
}

// Why no table answers the zone: the first message whose condition holds.
std::string unmatched(const Choice& zone) {
  // Folded because a termination found in no combination keeps the user's spelling: "cit 999" must
  // still count as a CIT and not receive the message about transformers.
  const bool cit = folded(zone.termination).starts_with("cit");
  const bool birail = zone.technology == "Birail";
  const bool monorail = zone.technology == "Monorail";
  const std::string_view t = zone.termination;
  // The two tests on a CIT used under the wrong voltage come first, as they can name the
  // replacement; the broader rules on technology follow. Moving a broad test up could hide a more
  // precise message.
  if (zone.electrification == "25KV" && birail && (t == "CIT 1000CT3" || t == "CIT 1400CT1"))
    return fmt::format(
        "Le {} ne s’utilise qu’en 1,5 kV : en 25 kV birail, choisissez un CIT 180AT ou un CIT 430AT (IN 3630 § 7.6).",
        t);
  if (zone.electrification == "1,5KV" && birail && (t == "CIT 180AT" || t == "CIT 430AT"))
    return fmt::format(
        "Le {} ne s’utilise qu’en 25 kV : en 1,5 kV birail, choisissez un CIT 1000CT3 ou un CIT 1400CT1 (IN 3630 § 7.6).",
        t);
  // An empty termination also lands here for birail, in addition to the missing-field issue that
  // run() has already recorded.
  if (birail && !cit) return "En birail, la terminaison est un CIT (TV-TH1 et TV-THD2 : monorail).";
  if (monorail && cit)
    return "En monorail, la terminaison est un transformateur TV-TH1 (ou TV-THD2 en 25 kV à émetteur commun).";
  if (monorail && zone.mounting == "Ligne") return "Le CdV monorail se monte seulement en « type poste » (IN 3630 § 7.6).";
  if (monorail && zone.electrification == "1,5KV")
    return "En 1,5 kV, le CdV monorail utilise un TV-TH1 à émetteur individuel.";
  if (monorail && zone.electrification == "25KV" && t == "TV-THD2" && zone.mono_emitter != "Commun")
    return "Le TV-THD2 s’utilise avec un émetteur commun.";
  if (monorail && zone.electrification == "25KV" && t == "TV-TH1" && zone.mono_emitter != "Individuel")
    return "Le TV-TH1 s’utilise avec un émetteur individuel.";
  // Reached when no rule explains the mismatch, for example a birail zone with an unlisted CIT or
  // a technology that is neither of the two known ones.
  return "Combinaison de montage, électrification et matériel non couverte.";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal text that from_chars found out of range is too small for
// a double rather than too large: the power of ten of its first significant
// digit is then negative.
bool underflows(std::string_view text) {
  // The sign has no bearing on the size, so it is skipped. What follows computes the power of ten
  // of the first non-zero digit, then adds the written exponent.
  std::size_t i = text.starts_with('-') ? 1 : 0;
  std::int64_t magnitude = 0;
  bool significant = false;
  std::int64_t integer_digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i, ++integer_digits)
    if (!significant && text[i] != '0') {
      significant = true;
      // Holds minus the number of digits before the first significant one. For "0250" that is -1;
      // the four digits then add 3, giving 2, as 250 is 2.5 × 10².
      magnitude = -integer_digits;  // completed below, once the digits are counted
    }
  if (significant) magnitude += integer_digits - 1;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (std::int64_t place = 1; i < text.size() && is_digit(text[i]); ++i, ++place)
      if (!significant && text[i] != '0') {
        significant = true;
        // The first decimal place weighs 10⁻¹, so "0.004" gives -3. A significant digit in the
        // integer part has already settled the magnitude, and the fraction then changes nothing.
        magnitude = -place;
      }
  }
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // The cap keeps a very long exponent from overflowing the integer while leaving it far beyond
    // what a double can represent.
    for (; i < text.size() && is_digit(text[i]); ++i)
      exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000);
    if (negative) exponent = -exponent;
  }
  // The sign is enough because the text is already known to be out of range: "1e-400" gives -400,
  // too small, and "1e400" gives 400, too large.
  return magnitude + exponent < 0;
}

// A decimal floating-point text, whole: an optional sign, digits with an
// optional fraction, an optional exponent (and the spellings of infinity and
// not-a-number, which the caller's bound refuses).
std::optional<double> parse_decimal(std::string_view text) {
  // std::from_chars accepts a minus but no plus, hence the removal. The second test refuses "+-5",
  // which would otherwise be read as -5 once the plus is gone.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  double parsed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, parsed);
  // The whole text must be consumed, so "12 m" is refused instead of being read as 12. An
  // out-of-range number also reports where its text ended, so this test covers it too.
  if (error == std::errc::invalid_argument || stop != end) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // A number too small for a double counts as zero and then meets the ordinary range checks; one
    // too large is no number at all.
    if (!underflows(text)) return std::nullopt;
    return 0.0;
  }
  return parsed;
}

// Gives the fewest digits that read back as the same double, so 10.5 does not appear in a message
// with a tail of rounding digits.
std::string shortest(double number) { return fmt::format("{}", number); }

// The 50 m band of a retained length, written as the tables write it.
std::string band_of(double retained) {
  // Rounds up to the band's upper bound: 120 / 50 = 2.4 becomes 3, so the band runs from 100 to
  // 150. Exactly 100 stays in the band ending at 100. The first band starts at 23 and not at 0.
  const double upper = std::ceil(retained / band_width) * band_width;
  const double lower = upper <= band_width ? shortest_length : upper - band_width;
  return fmt::format("{} < L ≤ {}", shortest(lower), shortest(upper));
}

// Tests the first cell of the rows in order and answers a pointer into `rows`, which must
// therefore outlive it; null when no row answers.
const json* first_row(const json& rows, const auto& answers) {
  for (const json& row : rows)
    if (answers(cell(row, 0))) return &row;
  return nullptr;
}

// Finds the right row only if the first cells ascend: with bounds 100 and 150, 100 takes the first
// row and 120 the second. Rows whose first cell is not a number are passed over.
const json* row_at_least(const json& rows, double wanted) {
  return first_row(rows, [wanted](const json& bound) { return bound.is_number() && bound.get<double>() >= wanted; });
}

// For values that an earlier step must have written. Their absence is a fault of the rules or of
// the step order, not of the user's input, so it throws instead of adding an issue.
const json& value_at(const Calculation& result, std::string_view key) {
  const auto found = result.values.find(std::string(key));
  if (found == result.values.end()) throw data_error();
  return found->second;
}

// The trimmed `text` of `key` as a number (see ite::number).
std::optional<double> read_number(std::string_view text, std::string_view key, Calculation& calculation) {
  // An empty text is not an error here: the caller decides whether the number was required.
  // Nothing returned with an issue means unreadable; nothing without one means absent.
  if (text.empty()) return std::nullopt;
  std::string decimal(text);
  // Every comma is replaced, so "1,234,5" becomes "1.234.5" and is refused by the whole-text rule
  // of parse_decimal.
  std::replace(decimal.begin(), decimal.end(), ',', '.');
  const std::optional<double> parsed = parse_decimal(decimal);
  // NaN fails the comparison as well.
  if (!parsed || !(std::fabs(*parsed) <= number_limit)) {
    issue(calculation, std::string(key), "Nombre invalide : utilisez une virgule ou un point, sans unité.");
    return std::nullopt;
  }
  return parsed;
}

// A trimmed kilometre point in metres (ite::kilometre_point); nothing and
// the issue on `key` for a text that is no kilometre point.
std::optional<std::uint64_t> read_kilometre_point(std::string_view text, std::string_view key,
                                                  Calculation& calculation) {
  if (text.empty()) return std::nullopt;
  const std::optional<std::uint64_t> metres = kilometre_point(text);
  if (!metres) {
    issue(calculation, std::string(key), "Point kilométrique invalide : écrivez-le 192+350 ou 192,350.");
    return std::nullopt;
  }
  return metres;
}

// The numeric inputs, read in this order; kilometre points in metres.
struct Readings {
  std::optional<std::uint64_t> km_start;
  std::optional<std::uint64_t> km_end;
  std::optional<double> length;
  std::optional<double> antennas;
  std::optional<double> resistance_emission;
  std::optional<double> resistance_reception;
};

// The length steps: the calculated length, the retained length R (none
// when no length is known) and their issues.
std::optional<double> retained_length(const Readings& read, Calculation& result) {
  // Stays empty until a length is known, which keeps "no length" distinct from a length of zero,
  // the result of two equal kilometre points.
  std::optional<double> known;
  if (read.km_start && read.km_end) {
    // The points may be entered in either order: 192350 and 193100 give 750 both ways. Sorting
    // them also keeps the unsigned subtraction from wrapping round.
    const auto [low, high] = std::minmax(*read.km_start, *read.km_end);
    const auto calculated = static_cast<double>(high - low);
    result.values["calculatedLength"] = calculated;
    known = calculated;
  }
  // An entered length takes precedence over the calculated one, which stays among the values for
  // display. An unreadable length leaves `read.length` empty, so the points still serve, though
  // its issue remains.
  if (read.length) known = read.length;
  const double antennas = read.antennas.value_or(0);
  if (antennas < 0) issue(result, "antennas", "La longueur des antennes doit être positive ou nulle.");
  // A length of zero or less is reported but still carried on, so the later checks can add their
  // own issues; the stop comes in run().
  if (read.length && *read.length <= 0) {
    issue(result, "length", "La longueur CDV doit être strictement positive.");
  } else if (!known) {
    issue(result, "length", "Renseignez la longueur CDV ou les deux points kilométriques.");
    return std::nullopt;
  }
  // With a length of 750 and antennas of 30, R is 780, and the table is chosen by this sum, not by
  // the length alone.
  const double retained = *known + antennas;
  result.values["retainedLength"] = retained;
  return retained;
}

// Carries one calculation through its steps. The steps share zone_, table_ and max_length_ and
// pass results on through result_.values, so their order in run() matters. An instance serves for
// one run and borrows its fields, rules and result, which must outlive it.
class Settlement {
 public:
  Settlement(const Fields& fields, const json& rules, Calculation& result)
      : fields_(fields), rules_(rules), result_(result) {}

  // Collects issues without stopping where it can, so the user sees all of them together. Every
  // early return leaves the status at "INCOMPLET", as calculate() set it.
  void run() {
    for (std::string_view field : required_fields)
      if (text(field).empty()) issue(result_, std::string(field), "Champ nécessaire au calcul.");
    const std::string_view bet_type = text("betType");
    // An empty type is left out because the loop above has already reported it.
    if (!bet_type.empty() && bet_type != "N.S1-BET-24-CC-4F")
      issue(result_, "betType", "Type BET non couvert par ce classeur.");

    Readings read;
    read.km_start = read_kilometre_point(text("kmStart"), "kmStart", result_);
    read.km_end = read_kilometre_point(text("kmEnd"), "kmEnd", result_);
    read.length = number("length");
    read.antennas = number("antennas");
    read.resistance_emission = number("resistanceEmission");
    read.resistance_reception = number("resistanceReception");
    const std::optional<double> retained = retained_length(read, result_);

    // Respells all five choices before any comparison: the table search and the later tests on
    // "Ligne", "Monorail" and "25KV" are exact.
    for (const auto& [key, field] : choice_fields) zone_.*field = spelled(field, text(key));
    const std::optional<std::string_view> table = table_of(zone_);
    if (!table) {
      // Without a table there is no maximum length to test against, so the range, resistance and
      // frequency checks are not reached.
      issue(result_, "termination", unmatched(zone_));
      return;
    }
    // Must be set before choose_table(), which looks the table up by this name; check_ranges() in
    // turn needs the maximum length that choose_table() sets.
    table_ = *table;
    const json& setting_rows = choose_table();
    check_ranges(retained, read);
    const json* frequency = frequency_row();
    // The gate that makes the dereferences below valid. A missing length, a missing frequency row
    // and a missing emission resistance (where the table uses one) have each added an issue, so
    // passing here means that they are present.
    if (!result_.issues.empty()) return;

    if (!setting_row(setting_rows, *retained)) return;
    stabilisation(read.resistance_emission);
    // Reads the numbers of turns that setting_row() has just copied, so it cannot move before it.
    if (!connections()) return;
    frequency_values(*frequency);
    // An issue can exist here only if connections() added it while still returning true, for turns
    // that the table marks as not feasible.
    result_.status = result_.issues.empty() ? status_to_check : status_not_conforming;
    // Comes after frequency_values() and setting_row(), which supply the ranges, and after the
    // status above, which a bad measurement must be able to override.
    measurements();
    // Added after the status is chosen, so a missing shunt does not make the sheet "NON CONFORME";
    // its issue does keep verified() from succeeding.
    if (text("shunt").empty()) issue(result_, "shunt", "Shunt à renseigner pour compléter la fiche.");
    if (verified()) result_.status = status_verified;
  }

 private:
  std::string_view text(std::string_view key) const { return fields_[key]; }
  std::optional<double> number(std::string_view key) { return read_number(fields_[key], key, result_); }

  // Sets the table and its source; answers its rows.
  const json& choose_table() {
    const json& table = member(member(rules_, "tables"), table_);
    const json& rows = ite::rows(member(table, "rows"));
    // The last row supplies the longest length of the table, so it must exist and begin with a
    // number. This relies on the rows being in ascending order.
    if (rows.empty() || !cell(rows.back(), 0).is_number()) throw data_error();
    const json& annex = member(table, "annex");
    const json& page = member(table, "page");
    if (!annex.is_number() || !page.is_number()) throw data_error();
    max_length_ = cell(rows.back(), 0).get<double>();
    result_.table = std::string(table_);
    result_.source = fmt::format(
        "IN03630 · version 02 du 07/08/2009 · annexe {} · page {} ; stabilisation : annexe 17 §1 ; CIT : annexe 17 "
        "§2–3 ; fréquences : §6.3 et §10.1 ; classeur : {}",
        common::write_json(annex), common::write_json(page), table_);
    result_.values["maxLength"] = max_length_;
    return rows;
  }

  void check_ranges(std::optional<double> retained, const Readings& read) {
    // The lower bound is excluded and the upper included: 23 is refused, 23.5 accepted. An unknown
    // length is skipped here since retained_length() has already reported it.
    if (retained && (*retained <= shortest_length || *retained > max_length_))
      issue(result_, "length",
            fmt::format("Longueur retenue hors table : 23 m exclus à {} m inclus.", shortest(max_length_)));
    // The common-emitter table uses a fixed stabilisation, so it alone needs no emission
    // resistance.
    if (table_ != mono_common) {
      const bool line = zone_.mounting == "Ligne";
      const double limit = line ? line_emission_limit : post_emission_limit;
      const std::optional<double>& emission = read.resistance_emission;
      // Zero is refused for the emission, whereas the reception below accepts it. The limit
      // depends on the mounting: 12 Ω is too much for "Ligne" (10.5) but fits "Poste" (21).
      if (!emission || *emission <= 0 || *emission > limit)
        issue(result_, "resistanceEmission",
              line ? "Résistance requise : 0 Ω exclus à 10,5 Ω inclus." : "Résistance requise : 0 Ω exclus à 21 Ω inclus.");
    }
    const std::optional<double>& reception = read.resistance_reception;
    if (!reception || *reception < 0 || *reception > reception_limit)
      issue(result_, "resistanceReception", "Résistance requise : de 0 à 60 Ω inclus.");
  }

  const json* frequency_row() {
    const std::string_view frequency = text("frequency");
    // The comparison is exact, without the respelling given to the five choice fields, so "f1"
    // does not select "F1". An empty frequency finds no row either and receives this issue besides
    // the one for a required field.
    const json* row = first_row(ite::rows(member(rules_, "Fréquence")), [frequency](const json& name) {
      return name.is_string() && name.get_ref<const std::string&>() == frequency;
    });
    if (row == nullptr) issue(result_, "frequency", "Sélectionnez F1, F2, F3 ou F4.");
    return row;
  }

  // Copies the row of `retained`; false, with the issue, when this edition
  // does not carry the row of its band.
  bool setting_row(const json& rows, double retained) {
    // check_ranges() has bounded the length by the last row, so a row is always found; a null
    // would mean inconsistent rules.
    const json* row = row_at_least(rows, retained);
    if (row == nullptr) throw data_error();
    // Tells a row of the right band from the next one carried. If the rows go from 100 to 200, a
    // length of 120 finds 200, whose band starts above 150, and is refused. At exactly 150 it is
    // refused as well, since 150 closes the band below.
    if (!(retained > cell(*row, 0).get<double>() - band_width)) {
      issue(result_, "length",
            fmt::format("Tables ITE incomplètes dans cette version : la ligne {} de « {} » n’est pas fournie ; "
                        "calcul impossible.",
                        band_of(retained), table_));
      return false;
    }
    // Cells are matched to keys by position alone, so setting_columns must follow the order of the
    // table's columns. The copies do not depend on the rules document afterwards.
    for (std::size_t i = 0; i < setting_columns.size(); ++i)
      result_.values[std::string(setting_columns[i])] = cell(*row, i);
    return true;
  }

  void stabilisation(std::optional<double> emission) {
    const bool line = zone_.mounting == "Ligne";
    if (table_ == mono_common) {
      result_.values["stabilisationOhm"] = 80;
      // Fixed bridges, returned before the emission is read: for this table the resistance may be
      // absent.
      result_.values["stabilisationBridges"] = json::array({"C+ à 1", "/", "/", "/"});
      return;
    }
    result_.values["stabilisationOhm"] = line ? 10 : 20;
    const json& rows = ite::rows(member(rules_, line ? "Stabilisation R Em" : "stabilisationPoste"));
    // The emission is present here because check_ranges() refused its absence for every table but
    // the common one. A value between two bounds takes the row of the higher bound.
    const json* row = row_at_least(rows, *emission);
    // Every resistance that check_ranges() lets through must find a row, so the stabilisation
    // table has to reach the limit of its mounting.
    if (row == nullptr) throw data_error();
    result_.values["stabilisationBridges"] = json::array({cell(*row, 2), cell(*row, 3), cell(*row, 4), cell(*row, 5)});
  }

  // False, with the issue, when a number of turns has no carried CIT row.
  bool connections() {
    // Both references point into result_.values while new keys are added to it below, so its
    // container must keep references valid across insertions.
    const json& emission = value_at(result_, "emissionTurns");
    const json& reception = value_at(result_, "receptionTurns");
    if (zone_.technology == "Monorail") {
      // Monorail has no CIT to connect: the first two places hold "/" and the third repeats the
      // number of turns, which keeps the three-cell shape of the birail answer.
      result_.values["emissionConnections"] = json::array({"/", "/", emission});
      result_.values["receptionConnections"] = json::array({"/", "/", reception});
      return true;
    }
    const std::string_view cit_table = zone_.electrification == "25KV" ? "CIT 180-430" : "CIT 1400CT1";
    const json& rows = ite::rows(member(rules_, cit_table));
    // Both rows are found before anything is written, so a missing reception row does not leave an
    // emission connection alone among the values.
    std::array<const json*, 2> found{};
    const std::array<const json*, 2> turns{&emission, &reception};
    for (std::size_t i = 0; i < turns.size(); ++i) {
      const json& wanted = *turns[i];
      if (!wanted.is_number()) throw data_error();
      found[i] = first_row(rows, [&wanted](const json& cell0) { return common::json_equal(cell0, wanted); });
      if (found[i] == nullptr) {
        issue(result_, "termination",
              fmt::format("Tables ITE incomplètes dans cette version : {} spires absentes de la table « {} » ; "
                          "liaisons non calculées.",
                          common::write_json(wanted), cit_table));
        // Stops at the first missing row; if both are missing, only the emission is reported.
        // run() then ends with the status still at "INCOMPLET".
        return false;
      }
    }
    constexpr std::array<std::string_view, 2> keys{"emissionConnections", "receptionConnections"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const json& row = *found[i];
      const json& minus = cell(row, 1);
      // The marker is a value of the table, not a missing row: it is copied like any other, the
      // issue is added and the calculation goes on to "NON CONFORME". The issue appears twice when
      // both sides are marked.
      if (minus.is_string() && minus.get_ref<const std::string&>() == not_feasible)
        issue(result_, "termination", "Nombre de spires non réalisable avec les liaisons de la table.");
      result_.values[std::string(keys[i])] = json::array({minus, cell(row, 2), cell(row, 3)});
    }
    return true;
  }

  // Writes the cadence bounds under the keys that the last entry of measurements_graded reads, so
  // this must run before measurements().
  void frequency_values(const json& row) {
    result_.values["rutaFrequencyBridge"] = cell(row, 1);
    result_.values["betFrequencyBridge"] = cell(row, 2);
    result_.values["cadence"] = cell(row, 3);
    result_.values["cadenceMin"] = cell(row, 4);
    result_.values["cadenceMax"] = cell(row, 5);
  }

  // Each unreadable or out-of-range measurement sets the status, so the
  // last of them decides between "INCOMPLET" and "NON CONFORME".
  void measurements() {
    // Starts as an object so that a sheet without measurements yields {} and not null.
    json graded = json::object();
    for (const Measurement& m : measurements_graded) {
      // A blank measurement is neither graded nor counted against the status; verified() is where
      // it matters.
      if (text(m.input).empty()) continue;
      const std::optional<double> measured = number(m.input);
      if (!measured) {
        result_.status = status_incomplete;
        continue;
      }
      // The bounds are checked only for measurements that were entered, so a non-numeric bound in
      // the rules throws only when it is needed.
      const json& min = value_at(result_, m.min);
      const json& max = value_at(result_, m.max);
      if (!min.is_number() || !max.is_number()) throw data_error();
      const double low = min.get<double>();
      const double high = max.get<double>();
      // Both bounds are included: a reading equal to the minimum or the maximum conforms.
      const bool conforming = low <= *measured && *measured <= high;
      // Changes the status without adding an issue; the detail is in the grade, and verified()
      // refuses through the status.
      if (!conforming) result_.status = status_not_conforming;
      json& grade = graded[std::string(m.name)];
      grade["max"] = high;
      grade["min"] = low;
      grade["status"] = conforming ? "CONFORME" : "NON CONFORME";
      grade["value"] = *measured;
    }
    result_.values["measurements"] = std::move(graded);
  }

  // Needs the status still at "À VÉRIFIER", which rules out unreadable and out-of-range
  // measurements, no issue at all, all seven measurements entered, and the visa with its agent and
  // date. The visa text is compared exactly.
  bool verified() const {
    if (result_.status != status_to_check || !result_.issues.empty()) return false;
    for (const Measurement& m : measurements_graded)
      if (text(m.input).empty()) return false;
    return text("technicalVisa") == "Validé par agent qualifié" && !text("visaAgent").empty() &&
           !text("visaDate").empty();
  }

  const Fields& fields_;
  const json& rules_;
  Calculation& result_;
  Choice zone_;
  // Views the static combinations, so it stays valid whatever happens to the inputs; empty until a
  // combination has matched.
  std::string_view table_;
  // In metres, from the last row of the chosen table; meaningful only after choose_table().
  double max_length_ = 0;
};

}  // namespace

const common::Record<Issue>& Issue::record() {
  static const common::Record<Issue> record{"Issue",
                                            {
                                                common::required("field", &Issue::field),
                                                common::required("message", &Issue::message),
                                            },
                                            common::UnknownFields::ignored};
  return record;
}

// The table and source are optional because a calculation that matches no combination ends before
// either is set. The static record is built once, at the first call.
const common::Record<Calculation>& Calculation::record() {
  static const common::Record<Calculation> record{"Calculation",
                                                  {
                                                      common::required("ruleVersion", &Calculation::rule_version),
                                                      common::required("workbookHash", &Calculation::workbook_hash),
                                                      common::required("status", &Calculation::status),
                                                      common::required("issues", &Calculation::issues),
                                                      common::optional("table", &Calculation::table),
                                                      common::optional("source", &Calculation::source),
                                                      common::required("values", &Calculation::values),
                                                  },
                                                  common::UnknownFields::ignored};
  return record;
}

// An absent key and a blank text both read as empty. The result views the text held in `inputs`,
// so it must not outlive them.
std::string_view value(const Inputs& inputs, std::string_view key) {
  const auto found = inputs.find(std::string(key));
  if (found == inputs.end()) return {};
  return common::trim_unicode_whitespace(found->second);
}

std::optional<std::uint64_t> kilometre_point(std::string_view text) {
  const std::optional<std::uint64_t> metres = sync_protocol::geo::normalized_pk(text);
  // A text that cannot be normalised and a point beyond the limit give the same empty answer, so
  // callers cannot tell them apart.
  if (!metres || *metres > max_kilometre_point) return std::nullopt;
  return metres;
}

// Gives other callers the same spelling that the calculation uses. Only the five choice fields are
// respelled; any other key is merely trimmed.
std::string_view choice(const Inputs& inputs, std::string_view key) {
  for (const auto& [name, field] : choice_fields)
    if (name == key) return spelled(field, value(inputs, key));
  return value(inputs, key);
}

// Shares read_number with the calculation, so a text accepted here is accepted there, with the
// same issue on failure.
std::optional<double> number(const Inputs& inputs, std::string_view key, Calculation& calculation) {
  return read_number(value(inputs, key), key, calculation);
}

void issue(Calculation& calculation, std::string field, std::string message) {
  calculation.issues.push_back({std::move(field), std::move(message)});
}

Calculation calculate(const Inputs& inputs) { return calculate(inputs, rule_set_document()); }

domain::AppError too_large() { return domain::AppError::validation("Fiche trop volumineuse."); }

// Sizes are in bytes, not characters, and a value exactly at its bound is accepted.
void check_size(const Inputs& inputs) {
  if (inputs.size() > max_inputs) throw too_large();
  for (const auto& [key, text] : inputs)
    if (key.size() > max_key_bytes || text.size() > max_value_bytes) throw too_large();
}

Calculation calculate(const Inputs& inputs, std::string_view document) {
  // Comes first so that oversized inputs are refused before any text is trimmed or the rules are
  // parsed.
  check_size(inputs);
  Fields fields;
  for (const auto& [key, text] : inputs) fields.take(key, text);

  json rules;
  try {
    rules = common::parse_json(document);
  } catch (const common::ReadError&) {
    // An unreadable rule document is a fault of the data, so it is not reported as an issue on the
    // sheet.
    throw data_error();
  }

  // Starting from "INCOMPLET" means that a step which stops early need not set the status. The
  // strings are owned by the result, which is returned after `fields` and `rules` are gone.
  Calculation result{std::string(rule_version), std::string(workbook_hash), std::string(status_incomplete), {},
                     std::nullopt, std::nullopt, {}};
  Settlement(fields, rules, result).run();
  return result;
}

}  // namespace ite
