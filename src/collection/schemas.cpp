// Wiring schemas and BSP reading rows (see schemas.hpp).
#include "collection/schemas.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

namespace collection {

namespace {


// Works byte by byte, so accented letters and other multi-byte characters disappear along with
// spaces and punctuation.
std::string alnum_only(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (is_ascii_alnum(c)) out += c;
  }
  return out;
}

// I and L read as 1, O as 0, S as 5, Z as 2; a digit or nothing.
std::optional<char> look_alike_digit(char c) {
  switch (c) {
    case 'I': case 'L': return '1';
    case 'O': return '0';
    case 'S': return '5';
    case 'Z': return '2';
    default: return is_ascii_digit(c) ? std::optional<char>(c) : std::nullopt;
  }
}

// The most frequent value, the later in first-appearance order on a tie.
template <typename T>
std::optional<T> most_frequent(const std::vector<T>& values) {
  // A vector with a linear search keeps the order of first appearance, which the tie rule depends
  // on, and asks nothing of T but equality.
  std::vector<std::pair<T, std::size_t>> counts;
  for (const T& v : values) {
    auto found = std::ranges::find_if(counts, [&](const auto& c) { return c.first == v; });
    if (found == counts.end()) {
      counts.emplace_back(v, 1);
    } else {
      ++found->second;
    }
  }
  std::optional<T> best;
  std::size_t best_count = 0;
  for (const auto& [value, count] : counts) {
    // The >= lets a later value replace an equal one: for A, B, B, A both count 2 and B wins. An
    // empty list gives nothing.
    if (count >= best_count) {
      best = value;
      best_count = count;
    }
  }
  return best;
}

constexpr std::array<std::array<std::string_view, 3>, 4> strap_addresses = {{
    {"A12 à C12", "A10 à C10", "A6 à C6"},
    {"A12 à C12", "A6 à C6", "A4 à C4"},
    {"A10 à C10", "A8 à C8", "A4 à C4"},
    {"A8 à C8", "A6 à C6", "A4 à C4"},
}};

// Reads the number after the last L of the pip, in either case: a pip ending in "L2" gives "A12 à
// C12", "A6 à C6" and "A4 à C4". Without an L, or with a number outside 1 to 4, the array stays
// empty.
nlohmann::json address_of(std::string_view pip) {
  nlohmann::json out = nlohmann::json::array();
  const auto at = pip.find_last_of("Ll");
  if (at == std::string_view::npos) return out;
  const auto line = parse_number(common::trim_unicode_whitespace(pip.substr(at + 1)));
  if (!line || *line < 1 || *line > 4) return out;
  for (const std::string_view a : strap_addresses[*line - 1]) out.push_back(a);
  return out;
}

// Derives the position letter and the four bornes from the number. Number 3 gives bornes 12, 11,
// 10, 9 and the letter L in a PEU tray, J in any other. Outside 1 to 5 the position is empty and
// the bornes are null, which also keeps the letter index in range.
nlohmann::json cep_object(const Cep& cep) {
  const std::uint32_t n = cep.numero;
  const bool on_board = n >= 1 && n <= 5;
  std::string position;
  if (on_board) position = (cep.panier.starts_with("PEU") ? "CGLQU" : "AEJNS")[n - 1];
  nlohmann::json bornes = nullptr;
  if (on_board) bornes = {4 * n, 4 * n - 1, 4 * n - 2, 4 * n - 3};
  return {{"adresse", address_of(cep.pip)}, {"baie", cep.baie},     {"bornes", bornes},
          {"facade", cep.facade},           {"numero", n},          {"page", cep.page},
          {"panier", cep.panier},           {"pip", cep.pip},       {"position", position},
          {"repere", cep.repere}};
}

// Describes the rows of a wiring and checks them against its strip. "points" and "bornes" run in
// parallel, with null for a borne that was not read, so an index means the same row in both.
nlohmann::json schema_object(const Wiring& wiring, const Cep* cep) {
  const std::vector<SchemaRow>& rows = wiring.rows;
  nlohmann::json points = nlohmann::json::array();
  nlohmann::json bornes = nlohmann::json::array();
  for (const SchemaRow& row : rows) {
    points.push_back(row.point);
    bornes.push_back(row.borne ? nlohmann::json(*row.borne) : nlohmann::json(nullptr));
  }
  // True when each borne is one below that of the row before, as in 12, 11, 10, 9. A missing borne
  // breaks the run; a single row or none counts as unbroken.
  bool suite = true;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (!rows[i - 1].borne || !rows[i].borne || *rows[i - 1].borne != *rows[i].borne + 1) suite = false;
  }
  // Agreement needs an unbroken run of exactly four rows and a strip numbered 1 to 5. The loop
  // below then compares with the bornes cep_object gives: strip 3 must start at 12.
  bool concorde = suite && rows.size() == 4 && cep != nullptr && cep->numero >= 1 && cep->numero <= 5 &&
                  std::ranges::any_of(rows, [](const SchemaRow& r) { return r.borne.has_value(); });
  // Testing `concorde` in the condition keeps the loop from running with a null strip or fewer
  // than four rows.
  for (std::size_t i = 0; concorde && i < 4; ++i) {
    if (rows[i].borne && *rows[i].borne != 4 * cep->numero - i) concorde = false;
  }
  return {{"bornes", bornes}, {"concorde", concorde}, {"moteur", "vision"}, {"points", points}, {"suite", suite}};
}

}  // namespace

// Takes from each row's text the part before the rack code, cleans it, and lets the rows vote.
// Rows without text do not vote, and with no candidate the label is empty.
std::string Wiring::label() const {
  static constexpr std::array<std::string_view, 5> codes = {"BIV", "BES", "BI", "BM", "BN"};
  std::vector<std::string> candidates;
  for (const SchemaRow& row : rows) {
    if (!row.text) continue;
    const std::string text = ascii_upper(*row.text);
    std::size_t cut = text.size();
    for (const std::string_view code : codes) {
      const auto at = text.find(code);
      // A code found in the first five characters is taken as part of the name and does not cut
      // it. In "AB123 BIV2" both BIV and BI are found at 6, leaving "AB123 " to be cleaned.
      if (at != std::string::npos && at >= 5) cut = std::min(cut, at);
    }
    candidates.push_back(alnum_only(confusable(std::string_view(text).substr(0, cut))));
  }
  return most_frequent(candidates).value_or(std::string{});
}

// Reads the one or two digits after the last dot: "X3.12" gives 12, while "X3.123", "X3." and a
// text without a dot give nothing.
std::optional<std::uint32_t> borne_of(std::string_view text) {
  text = common::trim_unicode_whitespace(text);
  const auto dot = text.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view digits = text.substr(dot + 1);
  if (digits.empty() || digits.size() > 2 || !std::ranges::all_of(digits, is_ascii_digit)) return std::nullopt;
  return parse_number(digits);
}

// Accepts a word as the kilometre mark of a BSP when its text holds a decimal number after the
// last KM and its box lies close to that of the BSP. "KM : 12.345" gives "12,345", always with a
// comma, together with the vertical offset.
std::optional<std::pair<float, std::string>> bsp_km(const local_ocr::Word& bsp, const local_ocr::Word& word) {
  const std::string folded = fold(word.text);
  const auto km = folded.rfind("KM");
  if (km == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(folded).substr(km + 2);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '.' || rest.front() == ':')) rest.remove_prefix(1);
  rest = common::trim_unicode_whitespace(rest);
  const auto separator = rest.find_first_of(",.");
  // Exactly one separator is allowed, so "1.234,5" is refused rather than guessed at.
  if (separator == std::string_view::npos || rest.find_first_of(",.", separator + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view whole = rest.substr(0, separator);
  const std::string_view fraction = rest.substr(separator + 1);
  const auto digits = [](std::string_view d) { return !d.empty() && std::ranges::all_of(d, is_ascii_digit); };
  if (!digits(whole) || !digits(fraction)) return std::nullopt;
  const float offset = word.box[1] - bsp.box[1];
  // The offset must be strictly between 0 and 40 and the horizontal distance under 120. Both tests
  // are negated, so a NaN coordinate is refused as well.
  if (!(offset > 0.0F && offset < 40.0F) || !(std::fabs(word.box[0] - bsp.box[0]) < 120.0F)) return std::nullopt;
  return std::pair{offset, std::string(whole) + "," + std::string(fraction)};
}

// Each row with a text and a borne votes for a rack, a tray and a strip number; the most frequent
// triple is then looked up among the strips. With borne 12, "XBIV2PEP1" votes for BIV2, PEP1 and
// 3. Voting on the whole triple keeps parts misread in different rows from being combined.
std::optional<std::size_t> wiring_cep(const Wiring& wiring, const std::vector<Cep>& ceps) {
  using Vote = std::tuple<std::string, std::string, std::uint32_t>;
  std::vector<Vote> votes;
  for (const SchemaRow& row : wiring.rows) {
    if (!row.text || !row.borne) continue;
    const std::string s = alnum_only(ascii_upper(latin(*row.text)));
    const auto pep = s.rfind("PEP");
    const auto peu = s.rfind("PEU");
    std::size_t tray_at = std::string::npos;
    if (pep != std::string::npos) tray_at = pep;
    // The later of the two tray marks wins, since the rack is then searched in the text before it.
    if (peu != std::string::npos && (tray_at == std::string::npos || peu > tray_at)) tray_at = peu;
    if (tray_at == std::string::npos || tray_at + 3 >= s.size()) continue;
    const auto tray_digit = look_alike_digit(s[tray_at + 3]);
    if (!tray_digit) continue;
    const std::string_view before = std::string_view(s).substr(0, tray_at);
    auto rack_at = before.rfind("BI");
    // BE is tried only when no BI was found, so a BI takes precedence even if a BE stands closer
    // to the tray.
    if (rack_at == std::string_view::npos) rack_at = before.rfind("BE");
    if (rack_at == std::string_view::npos) continue;
    // BIV is the default: "BI2" and "BIV2" both give BIV2, and a BE without a following S is read
    // as BIV too. The branches below move digit_at past the third letter when there is one.
    std::string rack = "BIV";
    std::size_t digit_at = rack_at + 2;
    if (before.substr(rack_at, 2) == "BE" && rack_at + 2 < before.size() && before[rack_at + 2] == 'S') {
      rack = "BES";
      digit_at = rack_at + 3;
    } else if (digit_at < before.size() && before[digit_at] == 'V') {
      digit_at = rack_at + 3;
    }
    if (digit_at >= before.size()) continue;
    const auto rack_digit = look_alike_digit(before[digit_at]);
    if (!rack_digit) continue;
    // Integer division maps bornes 9 to 12 to strip 3, the inverse of the numbering in cep_object.
    votes.emplace_back(rack + *rack_digit, s.substr(tray_at, 3) + *tray_digit, (*row.borne + 3) / 4);
  }
  const auto winner = most_frequent(votes);
  if (!winner) return std::nullopt;
  const auto& [rack, tray, number] = *winner;
  // The first match in list order is returned, so the order of `ceps` decides between strips with
  // the same place and number.
  for (std::size_t i = 0; i < ceps.size(); ++i) {
    if (same_place(ceps[i].baie, rack) && same_place(ceps[i].panier, tray) && ceps[i].numero == number) return i;
  }
  return std::nullopt;
}

// A blank strip name matches nothing, not even a blank schema name, so a strip whose place was not
// read is never chosen by accident.
bool same_place(std::string_view strip_name, std::string_view schema_name) {
  return !common::is_blank(strip_name) && place_key(strip_name) == place_key(schema_name);
}

// Builds the row for one BSP and settles which name is shown. The table's name stands unless the
// schema's differs clearly; then the schema's is shown and the table's is kept in "nomTableau".
nlohmann::json reading_object(const BspEntry& entry, std::optional<std::size_t> cep,
                              const std::optional<Wiring>& wiring, const std::optional<std::string>& km,
                              const std::optional<std::string>& schema_name, const std::vector<Cep>& ceps) {
  std::string shown = entry.name;
  nlohmann::json table_name = nullptr;
  bool doubtful = false;
  if (schema_name) {
    std::string corrected;
    for (std::size_t i = 0; i < schema_name->size();) {
      // The dagger takes three bytes in UTF-8, so the index moves by three to avoid copying its
      // remaining bytes. Like a plus sign, it is taken as a misread t.
      if (schema_name->compare(i, 3, "\xE2\x80\xA0") == 0) {  // †
        corrected += 't';
        i += 3;
      } else {
        corrected += (*schema_name)[i] == '+' ? 't' : (*schema_name)[i];
        ++i;
      }
    }
    const float score = resemblance(repere_key(entry.name, false), repere_key(corrected, false));
    // From 0.95 up the names count as the same, and the table's spelling stays. Below that the row
    // is marked doubtful only if the schema_name_key forms differ too.
    if (score < 0.95F) {
      shown = corrected;
      table_name = entry.name;
      doubtful = schema_name_key(corrected) != schema_name_key(entry.name);
    }
  }
  // `at` throws on an index outside `ceps`. The pointer also goes to schema_object, so a reading
  // without a strip has "concorde" false.
  const Cep* strip = cep ? &ceps.at(*cep) : nullptr;
  return {{"bsp", shown},
          {"cep", strip ? cep_object(*strip) : nlohmann::json(nullptr)},
          {"folio", entry.folio},
          {"km", km ? nlohmann::json(*km) : nlohmann::json(nullptr)},
          {"nomDouteux", doubtful},
          {"nomTableau", table_name},
          {"page", entry.page},
          {"schema", wiring ? schema_object(*wiring, strip) : nlohmann::json(nullptr)}};
}

}  // namespace collection
