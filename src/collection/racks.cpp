// The CEP strips of a rack-front page (see racks.hpp).
#include "collection/racks.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace collection {

namespace {


bool is_rack_or_tray(std::string_view text, std::string_view a, std::string_view b, bool any_digits) {
  return is_marker(text, a, any_digits) || is_marker(text, b, any_digits);
}

// A strip is identified by its tray and number together, so the same number may appear in two
// trays. The first one stays even if the later one has more fields filled, so the strip must be
// complete when passed here.
void keep_new(std::vector<Cep>& strips, Cep strip) {
  const bool seen = std::ranges::any_of(
      strips, [&](const Cep& s) { return s.panier == strip.panier && s.numero == strip.numero; });
  if (!seen) strips.push_back(std::move(strip));
}

}  // namespace

// True for the prefix followed by digits and nothing else. "CEP" alone fails for want of a digit,
// and "BIV123" passes only with any_digits, as the limit is otherwise two.
bool is_marker(std::string_view text, std::string_view prefix, bool any_digits) {
  if (!text.starts_with(prefix)) return false;
  const std::string_view digits = text.substr(prefix.size());
  if (digits.empty() || (!any_digits && digits.size() > 2)) return false;
  return std::ranges::all_of(digits, is_ascii_digit);
}

std::string normal_form(std::string_view text) {
  return ascii_upper(latin(common::trim_unicode_whitespace(text)));
}

// Accepts a PIP reference, also with its middle letter read as 1 or L, and returns the part after
// the prefix. "P1P 3-L12" loses its space, leaves "3-L12", and passes because 3 and 12 each have
// one or two digits. The prefix is compared in capitals only, so callers pass a normal_form where
// case may vary.
std::optional<std::string> pip_reference(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    if (c == '-' || is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) kept += c;
  }
  // Besides ruling out short texts, this keeps substr(3) below from throwing.
  if (kept.size() < 3) return std::nullopt;
  const std::string_view prefix = std::string_view(kept).substr(0, 3);
  if (prefix != "PIP" && prefix != "P1P" && prefix != "PLP") return std::nullopt;
  const std::string_view rest = std::string_view(kept).substr(3);
  const auto line = rest.find("-L");
  if (line == std::string_view::npos) return std::nullopt;
  const std::string_view before = rest.substr(0, line);
  const std::string_view after = rest.substr(line + 2);
  const auto short_number = [](std::string_view d) {
    return !d.empty() && d.size() <= 2 && std::ranges::all_of(d, is_ascii_digit);
  };
  if (!short_number(before) || !short_number(after)) return std::nullopt;
  return std::string(rest);
}

// Reads the strips from the table rows of the page text. The rack is the first matching token
// anywhere in the page, while the tray is looked for anew in each row.
RackFront facade_ceps(std::string_view markdown) {
  RackFront out;
  const std::string folded_text = fold(markdown);
  for (const std::string_view token : tokens(folded_text)) {
    if (is_rack_or_tray(token, "BIV", "BES", true)) {
      out.rack = std::string(token);
      break;
    }
  }
  std::size_t start = 0;
  while (start <= markdown.size()) {
    const auto end = markdown.find('\n', start);
    std::string_view line = markdown.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? markdown.size() + 1 : end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = common::trim_unicode_whitespace(line);
    if (!line.starts_with('|')) continue;
    while (!line.empty() && line.front() == '|') line.remove_prefix(1);
    while (!line.empty() && line.back() == '|') line.remove_suffix(1);
    // The cells own their folded text because the tokens taken below are views into it.
    std::vector<std::string> cells;
    for (std::size_t at = 0;;) {
      const auto bar = line.find('|', at);
      cells.push_back(fold(line.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at)));
      if (bar == std::string_view::npos) break;
      at = bar + 1;
    }
    // The first tray named in the row holds for all its strips, including those in cells before
    // it. A row that names none leaves the tray empty; it does not inherit the one above.
    std::string tray;
    for (const std::string& cell : cells) {
      for (const std::string_view token : tokens(cell)) {
        if (is_rack_or_tray(token, "PEP", "PEU", true)) {
          tray = std::string(token);
          break;
        }
      }
      if (!tray.empty()) break;
    }
    for (const std::string& cell : cells) {
      const std::vector<std::string_view> found = tokens(cell);
      // At most one strip is read per cell, and the tokens before it are ignored.
      const auto strip = std::ranges::find_if(found, [](std::string_view t) { return is_marker(t, "CEP"); });
      if (strip == found.end()) continue;
      const auto numero = parse_number(strip->substr(3));
      if (!numero || *numero == 0) continue;
      Cep cep{.panier = tray, .numero = *numero};
      std::vector<std::string_view> mark;
      // Tokens between the strip and the PIP form the repere, joined by spaces. CEP4, ABC, 12,
      // PIP3-L2 give number 4, repere "ABC 12" and pip "3-L2". Without a PIP token the repere
      // takes all that follows.
      for (auto next = strip + 1; next != found.end(); ++next) {
        if (next->starts_with("PIP")) {
          cep.pip = std::string(next->substr(3));
          break;
        }
        mark.push_back(*next);
      }
      for (const std::string_view part : mark) {
        if (!cep.repere.empty()) cep.repere += ' ';
        cep.repere += part;
      }
      keep_new(out.strips, std::move(cep));
    }
  }
  return out;
}

// Does the same from word positions, for pages where the text has no usable rows. Each strip word
// gathers the words in a column below it, and its tray from the words to its left.
RackFront facade_ceps_words(const std::vector<local_ocr::Word>& words) {
  RackFront out;
  // forms[i] is the normal form of words[i]; the index lists below rely on the two staying
  // parallel.
  std::vector<std::string> forms;
  forms.reserve(words.size());
  for (const local_ocr::Word& w : words) forms.push_back(normal_form(w.text));
  std::optional<std::size_t> rack_word;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!is_rack_or_tray(forms[i], "BIV", "BES", false)) continue;
    // The tallest matching word names the rack, and the later one wins at equal height.
    if (!rack_word || word_height(words[i]) >= word_height(words[*rack_word])) rack_word = i;
  }
  if (rack_word) out.rack = forms[*rack_word];
  std::vector<std::size_t> strip_words;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (is_marker(forms[i], "CEP")) strip_words.push_back(i);
  }
  for (const std::size_t c : strip_words) {
    const local_ocr::Word& strip = words[c];
    // Distance to the closest strip on the same row, meaning tops less than 8 apart.
    float nearest = std::numeric_limits<float>::infinity();
    for (const std::size_t o : strip_words) {
      if (o == c || std::fabs(word_top(words[o]) - word_top(strip)) >= 8.0F) continue;
      nearest = std::min(nearest, std::fabs(word_centre_x(words[o]) - word_centre_x(strip)));
    }
    // Half the distance to the neighbour keeps two columns from overlapping. With strips centred
    // at 100, 160 and 240, the middle one has radius 30 and takes centres from 130 to 190. A strip
    // alone on its row gets 40.
    const float radius = std::isinf(nearest) ? 40.0F : nearest / 2.0F;
    std::vector<std::size_t> column;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const float t = word_top(words[i]);
      if (t > word_top(strip) + 2.0F && t < word_top(strip) + 70.0F && std::fabs(word_centre_x(words[i]) - word_centre_x(strip)) <= radius) {
        column.push_back(i);
      }
    }
    // Top to bottom, so that the first match in each search below is the one nearest the strip.
    // Words at the same height keep their input order.
    std::ranges::stable_sort(column, [&](std::size_t a, std::size_t b) { return word_top(words[a]) < word_top(words[b]); });
    Cep cep;
    for (const std::size_t i : column) {
      if (const auto pip = pip_reference(forms[i])) {
        cep.pip = *pip;
        break;
      }
    }
    for (const std::size_t i : column) {
      const std::string& form = forms[i];
      const bool has_letter = std::ranges::any_of(form, [](char ch) { return ch >= 'A' && ch <= 'Z'; });
      // The repere is the first longer word with a letter that is not itself a PIP reference;
      // short labels and plain numbers are passed over.
      if (form.size() > 4 && !pip_reference(form) && has_letter) {
        cep.repere = form;
        break;
      }
    }
    std::optional<std::size_t> tray;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const float t = word_top(words[i]);
      // A tray must end to the left of where the strip begins, with its top from 12 above to 70
      // below the strip's. Written as negated comparisons, the tests also reject coordinates that
      // are not numbers.
      if (!is_rack_or_tray(forms[i], "PEP", "PEU", false) || !(strip.box[0] > words[i].box[2]) ||
          !(t > word_top(strip) - 12.0F) || !(t < word_top(strip) + 70.0F)) {
        continue;
      }
      // The tray closest in height wins, and the first one found stays on a tie.
      if (!tray || std::fabs(t - word_top(strip)) < std::fabs(word_top(words[*tray]) - word_top(strip))) tray = i;
    }
    if (tray) cep.panier = forms[*tray];
    // The form passed is_marker with "CEP", so at least one digit follows the three letters. A
    // strip numbered zero is dropped.
    const auto numero = parse_number(std::string_view(forms[c]).substr(3));
    if (!numero || *numero == 0) continue;
    cep.numero = *numero;
    keep_new(out.strips, std::move(cep));
  }
  return out;
}

}  // namespace collection
