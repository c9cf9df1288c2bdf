// The cell texts of the ITE maintenance sheet, from the embedded cell binding
// table (ite/cell_bindings.json): each cell shows an input or the joined
// texts of letters of the column map, built here from the inputs and the
// calculation; a few cells are then reformatted (dates, kilometre points,
// weather codes, supports).
#include "ite/maintenance.hpp"

#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>

namespace ite::maintenance {
namespace {

// The included text must be string literals, since it initialises the view directly. The
// characters have static storage, so the view from binding_document stays valid for the whole run.
constexpr std::string_view embedded_bindings =
#include "ite/cell_bindings.inc"
    ;

// One cell's source. field_values tries input before columns, and throws error() for a cell with
// neither; an empty columns list is accepted and gives an empty text.
struct Binding {
  std::optional<std::string> input;
  std::optional<std::vector<std::string>> columns;
  static const common::Record<Binding>& record();
};

// The static is built on the first call, which the language makes thread-safe, and shared by later
// ones.
const common::Record<Binding>& Binding::record() {
  static const common::Record<Binding> record{"Binding",
                                              {
                                                  common::optional("input", &Binding::input),
                                                  common::optional("columns", &Binding::columns),
                                              },
                                              common::UnknownFields::ignored,
                                              common::Forms::object_only};
  return record;
}

using Bindings = std::map<std::string, Binding>;

// Turns a read failure into error(), so callers meet the same error for a malformed table as for a
// wrong binding. The result is ordered by cell name as text, so "L110" comes before "L65";
// releve_rows hands on that order.
Bindings read_bindings(std::string_view document) {
  try {
    return common::from_value<Bindings>(common::parse_json(document));
  } catch (const common::ReadError&) {
    throw error();
  }
}

// field_values leaves these cells empty whatever the table binds to them, but still enters them in
// its result.
constexpr std::string_view wiring_cells[] = {"AF21", "AF22", "AF23", "AH23", "AK23", "B21", "B22", "B23", "D23"};

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// The result is a view into `text` and lasts no longer than it. The all-blank case returns early
// because substr would throw on a start of npos.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A value made only of blanks counts as not filled, unlike with the plain empty() test in
// column_map.
bool filled(const Inputs& inputs, std::string_view key) { return !trimmed(raw(inputs, key)).empty(); }

// "Sec (S)" → "S": between the first "(" and a final ")".
std::string weather_code(std::string_view text) {
  // For "Sec (S)" the bracket is at 4 and the size is 7, so 7 - 4 - 2 = 1 character is taken from
  // 5. A text without the two brackets gives the empty text, not itself.
  const auto open = text.find('(');
  if (open == std::string_view::npos || open + 1 >= text.size() || !text.ends_with(')')) return {};
  return std::string(text.substr(open + 1, text.size() - open - 2));
}

// "2026-03-05" → "05/03/2026"; anything else unchanged.
std::string french_date(std::string_view text) {
  // Digits are checked first because from_chars would accept a minus sign; its status then catches
  // a number too large for int.
  const auto number = [](std::string_view digits, int& out) {
    if (digits.empty()) return false;
    for (const char c : digits)
      if (c < '0' || c > '9') return false;
    const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return status == std::errc{} && end == digits.data() + digits.size();
  };
  const auto first = text.find('-');
  const auto second = first == std::string_view::npos ? first : text.find('-', first + 1);
  int year = 0, month = 0, day = 0;
  // Month and day may have one or two digits, so "2026-3-5" also becomes "05/03/2026". With a
  // third dash the day part is no longer all digits, and the text is returned as typed.
  if (second == std::string_view::npos || !number(text.substr(0, first), year) ||
      !number(text.substr(first + 1, second - first - 1), month) || !number(text.substr(second + 1), day) ||
      second - first - 1 > 2 || text.size() - second - 1 > 2)
    return std::string(text);
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // ok() refuses days the calendar lacks, so "2026-02-30" stays as typed. The year has its own
  // limit to fit four digits, and because chrono::year cannot hold values above 32767.
  if (year > 9999 || !date.ok()) return std::string(text);
  return fmt::format("{:02}/{:02}/{:04}", day, month, year);
}

// A kilometre point as the calculation reads it, in its km+m form:
// "12,5" → "12+500", "PK 192+350" → "192+350"; any other text as typed.
std::string kilometre_point(const std::string& text) {
  // The ite:: prefix is needed: unqualified, the name would mean this function itself.
  const std::optional<std::uint64_t> metres = ite::kilometre_point(text);
  if (!metres) return text;
  return fmt::format("{}+{:03}", *metres / 1000, *metres % 1000);
}

// 1234.5 → "1234,5"; 1200 → "1200".
std::string retained_length(const std::string& text) {
  const std::optional<double> length = parse_decimal(text);
  if (!length) return text;
  // Two fixed decimals guarantee a point, which stops the loop that strips zeros: 1200 goes
  // "1200.00", "1200.", "1200" and keeps its own zeros. The comma comes last because the test
  // before it looks for a point.
  std::string out = fmt::format("{:.2f}", *length);
  while (out.ends_with('0')) out.pop_back();
  if (out.ends_with('.')) out.pop_back();
  for (char& c : out)
    if (c == '.') c = ',';
  return out;
}

// The separator is added once `out` holds something, so empty leading parts add none, while a
// later empty part leaves two separators in a row. field_values and column_map drop empty parts
// before calling.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out.append(separator);
    out.append(part);
  }
  return out;
}

// Enters every letter it knows, with an empty text where the source has no value. field_values
// relies on this: a letter absent from the map means a wrong table, not a blank input.
std::map<std::string, std::string, std::less<>> column_map(const Inputs& inputs, const Calculation& calculation) {
  static constexpr std::pair<std::string_view, std::string_view> from_inputs[] = {
      {"C", "line"},          {"D", "post"},           {"E", "centre"},         {"F", "electrification"},
      {"G", "zone"},          {"H", "track"},          {"I", "kmStart"},        {"J", "kmEnd"},
      {"N", "shunt"},         {"P", "frequency"},      {"BG", "frequency"},     {"Q", "emission"},
      {"W", "termination"},   {"Z", "termination"},    {"X", "receiverSeries"}, {"Y", "receiverSerial"},
      {"AA", "emitterSeries"}, {"AB", "emitterSerial"}, {"AC", "resistanceEmission"},
      {"AE", "resistanceReception"}, {"BM", "betSerial"}, {"BN", "betChassis"}, {"BO", "betPlate"},
      {"BP", "rutaSerial"},   {"BQ", "rutaChassis"},   {"BR", "rutaPlate"},     {"BS", "rvType"},
      {"BT", "rvSerial"},     {"BY", "emitterL1"},     {"BZ", "emitterL2"},     {"CA", "emitterL3"},
      {"CB", "receiverL1"},   {"CC", "receiverL2"},    {"CD", "receiverL3"},    {"CG", "ual"},
      {"CH", "u0Plus"},       {"CI", "u0Minus"},
  };
  static constexpr std::pair<std::string_view, std::string_view> from_values[] = {
      {"CK", "retainedLength"}, {"AD", "stabilisationOhm"}, {"AL", "receiverBridge"},
      {"BI", "betFrequencyBridge"}, {"AM", "uvePlusMin"}, {"AN", "uvePlusMax"},
      {"AO", "uveMinusMin"},  {"AP", "uveMinusMax"},  {"AQ", "uvrPlusMin"},  {"AR", "uvrPlusMax"},
      {"AS", "uvrMinusMin"},  {"AT", "uvrMinusMax"},  {"AU", "u1Min"},       {"AV", "u1Max"},
      {"AW", "u2Min"},        {"AX", "u2Max"},        {"BK", "cadenceMin"},  {"BL", "cadenceMax"},
  };
  std::map<std::string, std::string, std::less<>> columns;
  for (const auto& [letter, input] : from_inputs) columns.emplace(letter, raw(inputs, input));
  for (const auto& [letter, key] : from_values) {
    const auto found = calculation.values.find(std::string(key));
    columns.emplace(letter, found == calculation.values.end() ? std::string() : text(found->second));
  }

  const auto bridges = calculation.values.find("stabilisationBridges");
  static constexpr std::string_view bridge_letters[] = {"AF", "AG", "AH", "AI"};
  for (std::size_t k = 0; k < 4; ++k) {
    // is_array comes before size because a JSON number or text also reports a size of 1. With two
    // bridges, AF and AG are filled and AH and AI stay empty.
    const bool present = bridges != calculation.values.end() && bridges->second.is_array() && bridges->second.size() > k;
    columns.emplace(bridge_letters[k], present ? text(bridges->second[k]) : std::string());
  }

  std::vector<std::string> kinds;
  for (const std::string_view key : {"technology", "mounting", "monoEmitter"})
    if (!raw(inputs, key).empty()) kinds.emplace_back(raw(inputs, key));
  columns.emplace("S", join(kinds, " / "));

  static constexpr std::pair<std::string_view, std::string_view> annexes[] = {
      {"VNE", "20"}, {"25KV", "18"}, {"1,5KV", "19"}};
  std::string annex;
  for (const auto& [electrification, number] : annexes)
    if (ite::choice(inputs, "electrification") == electrification) annex = number;
  columns.emplace("U", annex);

  static constexpr std::pair<std::string_view, std::string_view> paragraphs[] = {
      {"1k5 CIT1000 ligne", "2"}, {"25kV Birail ligne", "2"}, {"1k5 CIT1000 poste", "4"},
      {"Mono poste ind", "4"},    {"25kV Birail poste", "3"}, {"Birail RE=10", "3"},
      {"Mono poste commun", "5"}, {"Birail RE 20", "5"},      {"1k5 Monorail", "6"}};
  std::string paragraph;
  // The table name must match exactly; no table, or one not listed, leaves V empty.
  for (const auto& [table, number] : paragraphs)
    if (calculation.table && *calculation.table == table) paragraph = number;
  columns.emplace("V", paragraph);
  return columns;
}

bool is_wiring_cell(std::string_view cell) {
  for (const std::string_view wiring : wiring_cells)
    if (cell == wiring) return true;
  return false;
}

}  // namespace

domain::AppError error() { return domain::AppError::storage("Impossible de préparer la fiche Excel de maintenance."); }

std::string_view binding_document() { return embedded_bindings; }

// A missing key and an empty value look the same to callers. The view points into `inputs` and
// must not outlive that map.
std::string_view raw(const Inputs& inputs, std::string_view key) {
  const auto found = inputs.find(std::string(key));
  return found == inputs.end() ? std::string_view() : std::string_view(found->second);
}

Values field_values(const Inputs& inputs, const Calculation& calculation) {
  return field_values(inputs, calculation, binding_document());
}

// Goes through the bindings once, giving a cell its text and then its reformatting, and afterwards
// settles the cells that depend on the supports. A cell without a source or an unknown column
// letter ends the whole call, so no partial result is returned.
Values field_values(const Inputs& inputs, const Calculation& calculation, std::string_view document) {
  const Bindings bindings = read_bindings(document);
  const auto columns = column_map(inputs, calculation);
  Values values;
  for (const auto& [cell, binding] : bindings) {
    std::string value;
    // Tested before the binding is looked at, so these cells need no valid source.
    if (is_wiring_cell(cell)) {
      values.emplace(cell, std::string());
      continue;
    }
    if (binding.input) {
      value = raw(inputs, *binding.input);
      if (starts_with(*binding.input, "check") && value != "X") value.clear();
    } else if (binding.columns) {
      std::vector<std::string> parts;
      for (const std::string& letter : *binding.columns) {
        const auto found = columns.find(letter);
        if (found == columns.end()) throw error();
        // Dropping empty columns here makes "A", "" and "B" give "A - B", without a doubled
        // separator.
        if (!found->second.empty()) parts.push_back(found->second);
      }
      value = join(parts, " - ");
    } else {
      throw error();
    }
    if (cell == "L116" && !value.empty()) value = french_date(value);
    if (cell == "L110" || cell == "L113") value = weather_code(value);
    if (cell == "X9" || cell == "AF9") value = kilometre_point(value);
    if (cell == "I9") value = retained_length(value);
    if (cell == "U54" && !value.empty()) value = "RV " + value;
    values.emplace(cell, std::move(value));
  }

  // Done once the bound cells are in place. A known support empties one of the pair, AE44 for a
  // plate and AE45 for a chassis; an unknown one leaves both as bound.
  if (const std::optional<bool> bet = on_plate(inputs, "bet")) {
    if (auto found = values.find(*bet ? "AE44" : "AE45"); found != values.end()) found->second.clear();
  }
  if (const std::optional<bool> ruta = on_plate(inputs, "ruta")) {
    if (auto found = values.find("K55"); found != values.end()) found->second.clear();
    // operator[] creates K56 if the table has none, while K55 is emptied only when present.
    values["K56"] = std::string(raw(inputs, *ruta ? "rutaPlate" : "rutaChassis"));
  }
  values["STATUS"] = fmt::format("{} · {}", raw(inputs, "projectNumber"), calculation.status);
  return values;
}

ReleveRows releve_rows() { return releve_rows(binding_document()); }

ReleveRows releve_rows(std::string_view document) {
  ReleveRows rows;
  for (const auto& [cell, binding] : read_bindings(document)) {
    if (!cell.starts_with('L') || !binding.input) continue;
    std::string_view digits = std::string_view(cell).substr(1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    std::uint32_t row = 0;
    const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
    // Drops rows under 65 and numbers that do not fit 32 bits: "L9" is left out, "L110" gives row
    // 110.
    if (status != std::errc{} || end != digits.data() + digits.size() || row < 65) continue;
    rows.emplace_back(row, *binding.input);
  }
  return rows;
}

// Repeats for a further reading what field_values does for L110, L113, L116 and the check inputs.
// The two must agree, or the same reading would print differently in the zone's own column and in
// the others.
std::string releve_value(std::uint32_t row, std::string_view input, std::string_view raw_text) {
  if (input.starts_with("check")) return raw_text == "X" ? "X" : "";
  if (row == 110 || row == 113) return weather_code(raw_text);
  if (row == 116) return french_date(raw_text);
  return std::string(raw_text);
}

// The named support decides first. Otherwise the answer comes from which of the Chassis and Plate
// inputs is filled; with both or neither filled it is nothing, and field_values then leaves the
// cells alone.
std::optional<bool> on_plate(const Inputs& inputs, std::string_view prefix) {
  const std::string name(prefix);
  const std::string_view support = raw(inputs, name + "Support");
  if (support == "Platine") return true;
  if (support == "Châssis") return false;
  const bool chassis = filled(inputs, name + "Chassis");
  const bool plate = filled(inputs, name + "Plate");
  if (plate && !chassis) return true;
  if (chassis && !plate) return false;
  return std::nullopt;
}

bool reception_unstabilised(const Inputs& inputs) {
  return filled(inputs, "resistanceReception") && !filled(inputs, "receptionStabilisation");
}

std::optional<double> parse_decimal(std::string_view text) {
  std::string number(trimmed(text));
  // from_chars expects a point, so commas are converted in a copy. "1,234.5" becomes "1.234.5",
  // where parsing stops at the second point and the end test refuses it.
  for (char& c : number)
    if (c == ',') c = '.';
  std::string_view digits = number;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.starts_with('+') || digits.starts_with("-+")) return std::nullopt;
  double value = 0;
  const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // isfinite is needed because from_chars also reads "inf" and "nan".
  if (status != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string text(const nlohmann::json& value) {
  if (value.is_number()) {
    // dump keeps the point of a float, so 12.0 gives "12,0" while the integer 12 gives "12".
    std::string out = value.dump();
    for (char& c : out)
      if (c == '.') c = ',';
    return out;
  }
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::vector<std::string> parts;
    for (const nlohmann::json& element : value) parts.push_back(text(element));
    return join(parts, " / ");
  }
  return {};
}

namespace {

// Whether none of the 8 bytes at `at` is a control, '&', '<' or '>': each
// test finds whether some byte is below 0x20 or equal to one of the three.
bool plain_word(std::string_view text, std::size_t at) {
  constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  std::uint64_t word = 0;
  // memcpy reads at any alignment, and byte order does not matter because the tests ask whether
  // some byte matches, not which. The caller must ensure that 8 bytes remain from `at`.
  std::memcpy(&word, text.data() + at, sizeof word);
  // Subtracting the limit from a smaller byte borrows and sets its high bit; `~word` masks bytes
  // that had that bit already, so UTF-8 bytes pass.
  const auto below = [word](std::uint64_t limit) { return ((word - ones * limit) & ~word & highs) != 0; };
  const auto holds = [word](char c) {
    // XOR turns a byte equal to `c` into zero, which the next line finds as a byte below 1.
    const std::uint64_t other = word ^ (ones * static_cast<unsigned char>(c));
    return ((other - ones) & ~other & highs) != 0;
  };
  return !below(0x20) && !holds('&') && !holds('<') && !holds('>');
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

// Quotes pass unchanged, so the result suits element text rather than attribute values.
void append_escaped(std::string& out, std::string_view text) {
  const auto kept_as_is = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 ? c != '&' && c != '<' && c != '>' : c == '\t' || c == '\n' || c == '\r';
  };
  // Runs of plain characters are copied whole, found 8 bytes at a time; other
  // controls are dropped.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    // A tab or line break makes plain_word false; the single-byte test then accepts it and the
    // word loop resumes after it.
    for (;;) {
      while (end + 8 <= text.size() && plain_word(text, end)) end += 8;
      if (end == text.size() || !kept_as_is(text[end])) break;
      ++end;
    }
    out.append(text.substr(at, end - at));
    if (end == text.size()) break;
    if (text[end] == '&') out.append("&amp;");
    else if (text[end] == '<') out.append("&lt;");
    else if (text[end] == '>') out.append("&gt;");
    // Steps over the byte that ended the run. A dropped control matched none of the three tests,
    // so it leaves nothing behind.
    at = end + 1;
  }
}

// All three fields are required, so a logo without its size is refused on reading rather than left
// at the default 0.
const common::Record<IteLogo>& IteLogo::record() {
  static const common::Record<IteLogo> record{"IteLogo",
                                              {
                                                  common::required("jpeg", &IteLogo::jpeg),
                                                  common::required("width", &IteLogo::width),
                                                  common::required("height", &IteLogo::height),
                                              },
                                              common::UnknownFields::ignored};
  return record;
}

}  // namespace ite::maintenance
