// The pure text functions of a collection reading (see text.hpp).
#include "collection/text.hpp"

#include "common/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>

namespace collection {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// An empty text is refused outright, because all_of alone would accept it. has_code_form and iso
// rely on this to turn down a missing part, as in «E12-» or «2024--05».
bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_ascii_digit);
}

// Letters come out as capitals whatever their case, so fold needs no separate upper-casing. The en
// and em dashes become the ASCII hyphen that tokens and code_of look for.
char32_t unaccented(char32_t c) {
  switch (c) {
    case U'À': case U'Â': case U'Ä': case U'à': case U'â': case U'ä': return U'A';
    case U'Ç': case U'ç': return U'C';
    case U'È': case U'É': case U'Ê': case U'Ë': case U'è': case U'é': case U'ê': case U'ë': return U'E';
    case U'Î': case U'Ï': case U'î': case U'ï': return U'I';
    case U'Ô': case U'Ö': case U'ô': case U'ö': return U'O';
    case U'Ù': case U'Û': case U'Ü': case U'ù': case U'û': case U'ü': return U'U';
    case 0x2013: case 0x2014: return U'-';
    default: return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
  }
}


// Answers '\0' when the letter has no Latin twin in the table.
char cyrillic_look_alike(char32_t c) {
  static const std::map<char32_t, char> table = {
      {0x0410, 'A'}, {0x0412, 'B'}, {0x0415, 'E'}, {0x041A, 'K'}, {0x041C, 'M'}, {0x041D, 'H'},
      {0x041E, 'O'}, {0x0420, 'P'}, {0x0421, 'C'}, {0x0422, 'T'}, {0x0423, 'Y'}, {0x0425, 'X'}};
  // In this range a small letter lies 0x20 above its capital, so one table serves both cases:
  // 0x0441 becomes 0x0421 and gives 'C'. The range stops at 0x0445, the small form of the last
  // entry.
  if (c >= 0x0430 && c <= 0x0445) c -= 0x20;
  const auto found = table.find(c);
  return found == table.end() ? '\0' : found->second;
}

// Parses digits as a number, refusing an overflow of 32 bits.
std::optional<std::uint32_t> digits_value(std::string_view digits) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check makes a partly read text fail as well. «4294967295» passes, «4294967296»
  // overflows and gives nothing.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

// Works on bytes: a look-alike shrinks from two bytes to one, and other sequences are copied byte
// by byte, so accents and broken UTF-8 pass through as they came.
std::string latin(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if ((lead == 0xD0 || lead == 0xD1) && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0xBF) {
        // Joins the five payload bits of the lead byte and the six of the next: D0 A1 gives 0x400
        // | 0x21 = 0x421, which becomes 'C'. The extra ++i below then skips the second byte.
        const char32_t c = ((lead & 0x1Fu) << 6) | (next & 0x3Fu);
        if (const char look = cyrillic_look_alike(c); look != '\0') {
          out += look;
          ++i;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}

std::string confusable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    switch (c) {
      case 'I': case 'L': c = '1'; break;
      case 'O': case 'Q': c = '0'; break;
      case 'S': c = '5'; break;
      case 'Z': c = '2'; break;
      default: break;
    }
  }
  return out;
}

// latin runs first, so Cyrillic twins are already Latin capitals when accents are removed. A
// leading blank run still leaves one space in out, which the final substr cuts off with the
// trailing one.
std::string fold(std::string_view text) {
  std::u32string out;
  for (const char32_t c : common::to_code_points(latin(text))) {
    if (common::is_white_space(c)) {
      if (out.empty() || out.back() != U' ') out += U' ';
      continue;
    }
    out += unaccented(c);
  }
  const auto first = out.find_first_not_of(U' ');
  if (first == std::u32string::npos) return {};
  return common::from_code_points(std::u32string_view(out).substr(first, out.find_last_not_of(U' ') - first + 1));
}

// The pieces are views into `text`, so the caller must keep that text alive while using them.
// Bytes of accented letters count as separators, which is why code_of folds before cutting.
std::vector<std::string_view> tokens(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  const auto close = [&](std::size_t end) {
    std::string_view piece = text.substr(start, end - start);
    while (!piece.empty() && piece.front() == '-') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '-') piece.remove_suffix(1);
    if (!piece.empty()) out.push_back(piece);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_ascii_alnum(text[i]) || text[i] == '-') continue;
    close(i);
    start = i + 1;
  }
  // The last piece has no separator after it, so it is closed here.
  close(text.size());
  return out;
}

// Only the capital E is accepted, so the token should come from a folded text. «E12-3» splits into
// «12» and «3»; «E1234» fails on the length of its number.
bool has_code_form(std::string_view token) {
  if (token.size() < 3 || token.front() != 'E') return false;
  token.remove_prefix(1);
  const auto hyphen = token.find('-');
  const std::string_view number = token.substr(0, hyphen);
  if (!all_digits(number) || number.size() < 2 || number.size() > 3) return false;
  if (hyphen == std::string_view::npos) return true;
  const std::string_view part = token.substr(hyphen + 1);
  return all_digits(part) && part.size() <= 2;
}

std::string code_of(std::string_view text, bool numeric) {
  if (numeric) {
    const auto first = std::ranges::find_if(text, is_ascii_digit);
    if (first == text.end()) return {};
    const auto last = std::find_if_not(first, text.end(), is_ascii_digit);
    // A run of digits too large for 32 bits gives "", not a later run of the same text.
    const auto value = digits_value(std::string_view(first, last));
    return value ? std::to_string(*value) : std::string{};
  }
  // `folded` must stay alive to the end, since `found` holds views into it.
  const std::string folded = fold(text);
  const std::vector<std::string_view> found = tokens(folded);
  // Walks from the end so that the last code wins: «E10 E12-3 REV B» gives «E12-3».
  for (auto token = found.rbegin(); token != found.rend(); ++token) {
    if (has_code_form(*token)) return std::string(*token);
  }
  // Reached when no token has the code form. «Plan – 12a» folds to «PLAN - 12A» and gives «12A»; a
  // tail with an inner space or more than four characters falls through to the last token.
  if (const auto hyphen = folded.rfind('-'); hyphen != std::string::npos) {
    const std::string_view tail = common::trim_unicode_whitespace(std::string_view(folded).substr(hyphen + 1));
    if (!tail.empty() && tail.size() <= 4 && std::ranges::all_of(tail, is_ascii_alnum)) return std::string(tail);
  }
  return found.empty() ? std::string{} : std::string(found.back());
}

// Does not go through latin or fold: the bytes of an accented or Cyrillic letter are dropped, not
// converted.
std::string dossier_key(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (is_ascii_alnum(c)) out += upper(c);
  }
  return out;
}

std::string iso(const nlohmann::json& value) {
  if (!value.is_string()) return {};
  const std::string_view text = common::trim_unicode_whitespace(value.get_ref<const std::string&>());
  const auto first = text.find('-');
  const auto second = first == std::string_view::npos ? first : text.find('-', first + 1);
  if (second == std::string_view::npos) return {};
  const std::string_view year = text.substr(0, first);
  const std::string_view month = text.substr(first + 1, second - first - 1);
  const std::string_view day = text.substr(second + 1);
  // The length limits also keep the three digits_value calls below from overflowing, so their
  // results can be dereferenced. A third hyphen would land in `day` and fail here.
  if (!all_digits(year) || year.size() > 4 || !all_digits(month) || month.size() > 2 || !all_digits(day) ||
      day.size() > 2) {
    return {};
  }
  const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(*digits_value(year))},
                                         std::chrono::month{*digits_value(month)},
                                         std::chrono::day{*digits_value(day)}};
  // The calendar check refuses dates such as 2023-02-29. The text is returned as written, so
  // «2024-2-3» is not padded.
  return date.ok() ? std::string(text) : std::string{};
}

std::string ranges(const std::vector<std::uint32_t>& pages) {
  std::string out;
  for (std::size_t i = 0; i < pages.size();) {
    // Extends the run while the next page is exactly one more; a duplicate breaks it, so 4, 4
    // gives «4, 4». The UINT32_MAX test stops the sum from wrapping to 0 and joining a following
    // page 0.
    std::size_t end = i;
    while (end + 1 < pages.size() && pages[end + 1] == pages[end] + 1 && pages[end] != UINT32_MAX) ++end;
    if (!out.empty()) out += ", ";
    out += end == i ? std::to_string(pages[i]) : fmt::format("{}-{}", pages[i], pages[end]);
    i = end + 1;
  }
  return out;
}

std::optional<std::string> footer_code(std::string_view token) {
  // The length test comes first because the indexes and both substr calls count on 11 characters.
  // Whatever follows «BORD» is ignored.
  if (token.size() < 11 || token[0] != 'E' || token[6] != '-' || token.substr(7, 4) != "BORD") return std::nullopt;
  const std::string_view digits = token.substr(1, 5);
  if (!all_digits(digits)) return std::nullopt;
  // Two digits are a minimum width: 00123 gives «E123».
  return fmt::format("E{:02}", *digits_value(digits));
}

// Punctuation goes before the digit runs are measured, so digits on both sides of a hyphen form
// one run. «BSP 007-CV 12» becomes «007CV12» and gives «7CV12», or «CV12» with drop_long.
std::string repere_key(std::string_view text, bool drop_long) {
  std::string kept;
  for (const char c : latin(text)) {
    if (is_ascii_alnum(c)) kept += upper(c);
  }
  std::string_view rest = kept;
  if (rest.size() >= 3 && rest.starts_with("BSP")) rest.remove_prefix(3);
  std::string out;
  for (std::size_t i = 0; i < rest.size();) {
    if (!is_ascii_digit(rest[i])) {
      out += rest[i++];
      continue;
    }
    std::size_t end = i;
    while (end < rest.size() && is_ascii_digit(rest[end])) ++end;
    const std::string_view run = rest.substr(i, end - i);
    // The length is taken with its leading zeros, so «007» counts as a long run. A kept run of
    // zeros leaves a single «0» rather than vanishing.
    if (!drop_long || run.size() < 3) {
      const auto nonzero = run.find_first_not_of('0');
      out += nonzero == std::string_view::npos ? std::string_view("0") : run.substr(nonzero);
    }
    i = end;
  }
  return out;
}

// Compares code points, so an accented letter counts once. «CV12» and «CU12» share C, 1 and 2,
// which gives 3 / 4 = 0.75.
float similarity(std::string_view a, std::string_view b) {
  const std::u32string x = common::to_code_points(a);
  const std::u32string y = common::to_code_points(b);
  if (x.empty() || y.empty()) return 0.0F;
  // Two rows of the subsequence table are enough, since a cell needs only the row above and its
  // left neighbour. Column 0 stays 0 in both.
  std::vector<std::uint32_t> previous(y.size() + 1, 0);
  std::vector<std::uint32_t> current(y.size() + 1, 0);
  for (const char32_t cx : x) {
    for (std::size_t j = 1; j <= y.size(); ++j) {
      current[j] = cx == y[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
    }
    // After the swap the finished row is in `previous`, which is why the result is read there
    // after the loop.
    std::swap(previous, current);
  }
  return static_cast<float>(previous[y.size()]) / static_cast<float>(std::max(x.size(), y.size()));
}

float resemblance(std::string_view a, std::string_view b) {
  const std::string ca = confusable(a);
  const std::string cb = confusable(b);
  const std::string ka = repere_key(ca, true);
  const std::string kb = repere_key(cb, true);
  // Short keys would score high by chance of few characters, so both need six. «ABCDEF 123» and
  // «ABCDEF 456» score 0.7 raw, but their keys are both «ABCDEF» and give 1.
  const float keyed = ka.size() >= 6 && kb.size() >= 6 ? similarity(ka, kb) : 0.0F;
  return std::max(similarity(ca, cb), keyed);
}

std::string place_key(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (is_ascii_alnum(c)) out += upper(c);
  }
  return out;
}

// The letter test comes after latin and upper, so small i and t and the Cyrillic Т are left out
// too.
std::string schema_name_key(std::string_view text) {
  std::string out;
  for (const char c : latin(text)) {
    if (!is_ascii_alnum(c)) continue;
    const char u = upper(c);
    if (u != 'I' && u != 'T') out += u;
  }
  return out;
}

// The exact pass runs over all the marks before the short one starts, so a loose match cannot take
// a strip that a later mark names exactly. Marks are served in order, and equal marks take
// successive equal strips.
std::vector<std::optional<std::size_t>> match_ceps(const std::vector<std::string>& marks,
                                                   const std::vector<Cep>& ceps) {
  std::vector<std::optional<std::size_t>> chosen(marks.size());
  std::vector<bool> taken(ceps.size(), false);
  for (std::size_t m = 0; m < marks.size(); ++m) {
    const std::string key = repere_key(marks[m], false);
    // Without this, a blank mark would pair with a strip whose own mark is blank.
    if (key.empty()) continue;
    for (std::size_t c = 0; c < ceps.size(); ++c) {
      if (!taken[c] && repere_key(ceps[c].repere, false) == key) {
        chosen[m] = c;
        taken[c] = true;
        break;
      }
    }
  }
  for (std::size_t m = 0; m < marks.size(); ++m) {
    if (chosen[m]) continue;
    const std::string short_key = repere_key(marks[m], true);
    // A mark holding a long digit run is left unmatched here, since its short key has lost part of
    // its identity. The strip may have one: mark «CV12» can take strip «1000 CV12».
    if (short_key != repere_key(marks[m], false) || short_key.empty()) continue;
    std::optional<std::size_t> single;
    std::size_t count = 0;
    for (std::size_t c = 0; c < ceps.size(); ++c) {
      if (!taken[c] && repere_key(ceps[c].repere, true) == short_key) {
        single = c;
        ++count;
      }
    }
    // Two or more candidates leave the mark without a strip. `single` holds the last one seen, so
    // it means something only when the count is 1.
    if (count == 1) {
      chosen[m] = single;
      taken[*single] = true;
    }
  }
  return chosen;
}

// Counts code points, so no UTF-8 sequence is cut in half. Trimming comes first, so the cut itself
// may leave a space at the end.
std::string first_chars(std::string_view text, std::size_t count) {
  const std::u32string points = common::to_code_points(common::trim_unicode_whitespace(text));
  return common::from_code_points(std::u32string_view(points).substr(0, count));
}

std::string text_of(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : std::string{};
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

// Only one sign is removed and nothing is trimmed: «+12» gives 12, while «+», «++1», «-1» and «
// 12» give nothing.
std::optional<std::uint32_t> parse_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (!all_digits(text)) return std::nullopt;
  return digits_value(text);
}

}  // namespace collection
