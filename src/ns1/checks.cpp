/*
 * Folds text into a searchable form and refuses extractions and requests that break their rules.
 * The folding works on bytes for ASCII text and on code points otherwise, both through one
 * template, so stored search texts and queries agree. Structure and coverage are separate checks:
 * a draft may be incomplete while it is reviewed, but must be whole to be published. Each check
 * throws at its first failure and changes nothing in the record.
 */
#include "ns1/checks.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <unordered_set>

namespace ns1 {
namespace {

// Knows lower-case letters only, so the text must be lower-cased first.
char32_t folded_accent(char32_t c) {
  switch (c) {
    case U'è': case U'é': case U'ê': case U'ë': return U'e';
    case U'à': case U'â': case U'ä': return U'a';
    case U'î': case U'ï': return U'i';
    case U'ô': case U'ö': return U'o';
    case U'ù': case U'û': case U'ü': return U'u';
    case U'ç': return U'c';
    default: return c;
  }
}

// ASCII answered here, the rest by the Unicode properties.
bool alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return common::is_alphanumeric(c);
}

// The folds after lower-casing, on bytes when the text is ASCII, otherwise
// on code points: "n.s1" and "n.s.1" made "ns1" in `folded`, then each run
// of other characters than letters and digits made one space, none at either
// end, appended to `out`.
template <class Text>
void append_folded_words(Text& folded, Text& out) {
  using Char = typename Text::value_type;
  static constexpr Char dotted_once[] = {'n', '.', 's', '1'};
  static constexpr Char dotted_twice[] = {'n', '.', 's', '.', '1'};
  static constexpr Char plain[] = {'n', 's', '1'};
  // Without this step "n.s.1" would fall apart into "n s 1". The search resumes three characters
  // on, just past the "ns1" put in.
  for (const std::basic_string_view<Char> from : {std::basic_string_view<Char>(dotted_once, 4),
                                                  std::basic_string_view<Char>(dotted_twice, 5)})
    for (std::size_t at = folded.find(from); at != Text::npos; at = folded.find(from, at + 3))
      folded.replace(at, from.size(), plain, 3);
  // Text already in `out` belongs to the caller. Comparing with this start keeps the space rules
  // to the new part: " relais--12a " appends "relais 12a", with no space added before it and none
  // of the earlier text trimmed.
  const std::size_t start = out.size();
  out.reserve(start + folded.size());
  for (const Char c : folded) {
    if (alphanumeric(static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(c)))) {
      out += c;
    } else if (out.size() > start && out.back() != Char(' ')) {
      out += Char(' ');
    }
  }
  if (out.size() > start && out.back() == Char(' ')) out.pop_back();
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

constexpr std::string_view too_large = "Import trop volumineux";
constexpr std::string_view bad_row = "Ligne source ou structure invalide";
constexpr std::string_view incomplete_report = "Rapport de couverture incomplet";
constexpr std::string_view missing_parts = "Planches, colonnes ou lignes manquantes";
constexpr std::string_view unqualified = "Chaque ligne, exclusion et signalement doit être qualifié";
constexpr std::string_view request_limits =
    "Quantité attendue : entier de 1 à 100 000 ; référence d’approvisionnement sourcée";

bool one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Indexes both lists without testing their length, so the caller must check the sizes first.
// "zero" demands exactly "0", not "0.0"; the other states leave the cell free.
bool states_and_cells_agree(const Row& row) {
  for (std::size_t i = 0; i < cells_per_row; ++i) {
    if (row.states[i] == "empty" && !row.cells[i].empty()) return false;
    if (row.states[i] == "zero" && row.cells[i] != "0") return false;
  }
  return true;
}

// A missing box is accepted. A present one needs finite corners and a positive width and height.
bool box_is_sound(const std::optional<std::array<double, 4>>& box) {
  if (!box) return true;
  const auto& [x0, y0, x1, y1] = *box;
  return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1) && x0 < x1 && y0 < y1;
}

}  // namespace

std::string normalized(std::string_view text) {
  std::string out;
  if (is_ascii(text)) {
    std::string lowered = common::to_lower_full(text);
    append_folded_words(lowered, out);
    return out;
  }
  // Accented letters take several bytes in UTF-8, so they are folded as code points: "Été N.S.1"
  // becomes "ete ns1".
  std::u32string folded = common::to_code_points(common::to_lower_full(text));
  std::transform(folded.begin(), folded.end(), folded.begin(), folded_accent);
  std::u32string words;
  append_folded_words(folded, words);
  return common::from_code_points(words);
}

void append_normalized(std::string& out, std::string& text) {
  if (!is_ascii(text)) {
    out += normalized(text);
    return;
  }
  // Lower-cases in place, sparing the ASCII case the temporary strings that normalized() builds.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  append_folded_words(text, out);
}

void validate_extraction(const Extraction& extraction, std::uint32_t pages) {
  if (extraction.rows.size() > max_extraction_rows || extraction.boards.size() > max_extraction_boards ||
      extraction.notes.size() > max_notes_bytes)
    throw invalid(too_large);
  // The views point at the keys inside `extraction`, which outlives the set and is not modified
  // here.
  std::unordered_set<std::string_view> keys;
  keys.reserve(extraction.rows.size());
  for (const Row& row : extraction.rows) {
    // The order of the conditions counts: the sizes of states and cells are tested before
    // states_and_cells_agree indexes them. Inserting the key doubles as the duplicate test. Rows
    // start at board 2, as coverage expects none on board 1.
    const bool sound =
        row.states.size() == cells_per_row &&
        std::all_of(row.states.begin(), row.states.end(),
                    [](const std::string& state) {
                      return one_of(state, {"zero", "value", "empty", "uncertain", "not_applicable"});
                    }) &&
        row.cells.size() == cells_per_row && row.raw.size() == cells_per_row && states_and_cells_agree(row) &&
        std::all_of(row.cells.begin(), row.cells.end(),
                    [](const std::string& cell) { return cell.size() <= max_cell_bytes; }) &&
        row.page >= 1 && row.page <= pages && row.board >= 2 && keys.insert(row.key).second && box_is_sound(row.box) &&
        one_of(row.kind, {"empty", "material", "reserved", "incomplete", "excluded_incomplete"});
    if (!sound) throw invalid(bad_row);
  }
}

void coverage(const Extraction& extraction) {
  // At least two boards are needed because board 1 is never checked for rows, so a single board
  // would prove nothing read.
  if (extraction.expected < 2 || !extraction.errors.empty() || extraction.notes.empty())
    throw invalid(incomplete_report);
  for (std::uint32_t number = 1; number <= extraction.expected; ++number) {
    const Board* found = nullptr;
    std::size_t count = 0;
    for (const Board& board : extraction.boards)
      if (board.board == number) {
        found = &board;
        ++count;
      }
    // The count is tested first, so `found` is not null when its anomalies are read. A board
    // listed twice is refused like a missing one.
    if (count != 1 || !found->anomalies.empty()) throw invalid(missing_parts);
    if (number == 1) continue;
    // A row counts only if its board and page both match. If board 3 announces 12 rows on page 4
    // and one of them says page 5, 11 are counted and the version is refused.
    const auto rows_read = std::count_if(extraction.rows.begin(), extraction.rows.end(), [&](const Row& row) {
      return row.board == number && row.page == found->page;
    });
    if (found->columns != cells_per_row || found->rows < 1 || static_cast<std::uint64_t>(rows_read) != found->rows)
      throw invalid(missing_parts);
  }
  // Applies to rows of every kind, so exclusions and empty rows need qualifying too.
  for (const Row& row : extraction.rows)
    if (!row.qualified || row.kind == "incomplete") throw invalid(unqualified);
}

void validate_request(const Request& request) {
  // A supply reference must come with its source, while a source alone is accepted.
  const auto line_within = [](const Line& line) {
    return line.quantity >= 1 && line.quantity <= max_line_quantity && line.note.size() <= max_note_bytes &&
           line.destination.size() <= max_destination_bytes &&
           (line.supply_reference.empty() || !line.supply_source.empty());
  };
  const bool within =
      request.lines.size() <= max_request_lines &&
      std::all_of(request.lines.begin(), request.lines.end(), line_within) &&
      std::all_of(request.columns.begin(), request.columns.end(),
                  [](std::uint64_t column) { return column <= max_column_index; }) &&
      request.reference.size() <= max_reference_bytes;
  // The request is encoded only once the cheap limits hold. The total size needs its own test
  // because many lines, each within its limits, can still exceed it together.
  if (!within || encode(request).size() > max_encoded_request_bytes) throw invalid(request_limits);
}

}  // namespace ns1
