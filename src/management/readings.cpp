/*
 * Turns outside bytes and texts into bounded values, without touching the database. ocr_answer
 * writes a marker before each page, and passages later splits the stored extract on the same
 * markers, so the two must agree. search_terms picks the words of a query and match_expression
 * quotes them for FTS5. Names are limited in characters and passages in bytes, and both cuts fall
 * between the characters of valid UTF-8.
 */
#include "management/readings.hpp"

#include "common/json.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace management {
namespace {

constexpr std::size_t gathered_bytes = 900;
constexpr std::size_t passage_bytes = 1800;
constexpr std::size_t max_terms = 12;
// Stored extracts contain this text, so after a change here their pages would no longer be
// recognised.
constexpr std::string_view page_marker = "<!-- page ";
constexpr std::string_view marker_end = " -->";

// UTF-8 continuation bytes have the form 10xxxxxx; the mask keeps the two top bits.
bool continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The largest character boundary of `text` not beyond `limit` bytes.
std::size_t boundary_before(std::string_view text, std::size_t limit) {
  // A limit at or past the end returns the whole size. A limit inside a three-byte character moves
  // back by one or two bytes, to its first byte.
  std::size_t cut = std::min(limit, text.size());
  while (cut > 0 && cut < text.size() && continuation_byte(text[cut])) --cut;
  return cut;
}

bool term_edge(char32_t c) { return c == U'-' || c == U'.' || c == U'/'; }

// The page number of a marker's text: an unsigned 32-bit decimal, an
// optional leading "+".
std::optional<std::uint32_t> page_number(std::string_view text) {
  text = common::trim_unicode_whitespace(text);
  // std::from_chars does not accept a leading "+", so it is removed first. The digit test below
  // then refuses a second sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // 4294967296 passes the digit test but overflows here, and so gives no page number.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// The passages of one page's body, gathered as the extract's reader cuts them.
void cut_body(std::string_view body, std::uint32_t page, std::vector<Passage>& out) {
  std::string gathered;
  const auto emit = [&](std::string text) { out.push_back(Passage{page, std::move(text)}); };
  std::size_t start = 0;
  while (start <= body.size()) {
    const std::size_t end = std::min(body.find("\n\n", start), body.size());
    std::string_view paragraph = common::trim_unicode_whitespace(body.substr(start, end - start));
    start = end + 2;
    if (paragraph.empty()) continue;
    // With 600 bytes gathered, a paragraph of 400 makes 1000, so the 600 are emitted and the
    // paragraph starts a new passage. The separator is not counted, so a joined passage can reach
    // 902 bytes.
    if (!gathered.empty() && gathered.size() + paragraph.size() > gathered_bytes) {
      emit(std::exchange(gathered, {}));
    } else if (!gathered.empty()) {
      gathered += "\n\n";
    }
    // `gathered` is empty whenever this loop runs, since so long a paragraph has just forced it
    // out; the pieces therefore keep the order of the text. 4000 ASCII bytes give two pieces of
    // 1800, and the last 400 start the next passage. Valid UTF-8 is required: it ensures that each
    // cut is above zero and the loop advances.
    while (paragraph.size() > passage_bytes) {
      const std::size_t cut = boundary_before(paragraph, passage_bytes);
      emit(std::string(paragraph.substr(0, cut)));
      paragraph.remove_prefix(cut);
    }
    gathered += paragraph;
  }
  if (!common::is_blank(gathered)) emit(std::move(gathered));
}

}  // namespace

bool signature_matches(std::string_view kind, std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 5> pdf = {'%', 'P', 'D', 'F', '-'};
  static constexpr std::array<std::uint8_t, 8> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr std::array<std::uint8_t, 3> jpeg = {0xFF, 0xD8, 0xFF};
  const auto starts = [&](std::span<const std::uint8_t> signature) {
    // The size is compared first because first() requires at least that many bytes.
    return bytes.size() >= signature.size() && std::ranges::equal(bytes.first(signature.size()), signature);
  };
  if (kind == "pdf") return starts(pdf);
  if (kind == "png") return starts(png);
  if (kind == "jpg" || kind == "jpeg") return starts(jpeg);
  return false;
}

std::string first_characters(std::string_view text, std::size_t characters) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continuation_byte(text[i])) continue;
    // Stops at the first byte of the first character too many, so the one before it stays whole:
    // "éab" cut to 2 gives "éa", three bytes.
    if (seen == characters) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

std::string stored_name(std::string_view last_component) {
  std::string name = common::is_utf8(last_component) ? std::string(last_component) : std::string("Document");
  // Replacing single bytes cannot damage an accented letter, as ASCII values never occur inside a
  // multi-byte UTF-8 character.
  std::ranges::replace_if(name, [](char c) { return c == '\0' || c == '/' || c == '\\'; }, '_');
  return first_characters(name, 255);
}

std::string indice_from_name(std::string_view name) {
  // Without a dot, rfind gives npos and the minimum keeps the whole name. "A-12-b.pdf" has "A-12"
  // before the last dash and the mark "b", hence "B"; "plan-b.pdf" has no earlier dash and gives
  // "".
  const std::string_view stem = name.substr(0, std::min(name.rfind('.'), name.size()));
  const std::size_t dash = stem.rfind('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view before = stem.substr(0, dash);
  const std::string_view mark = stem.substr(dash + 1);
  const bool ascii_mark = std::ranges::all_of(mark, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  if (before.find('-') == std::string_view::npos || mark.empty() || mark.size() > 3 || !ascii_mark) return {};
  std::string upper(mark);
  std::ranges::transform(upper, upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  return upper;
}

std::vector<std::string> search_terms(std::string_view query) {
  std::vector<std::string> terms;
  std::u32string piece;
  const auto close_piece = [&] {
    // The three edge characters are removed only at the ends: "-A.12/3." becomes "A.12/3". The
    // length is tested after that, in code points.
    std::u32string_view kept = piece;
    while (!kept.empty() && term_edge(kept.front())) kept.remove_prefix(1);
    while (!kept.empty() && term_edge(kept.back())) kept.remove_suffix(1);
    if (kept.size() >= 2 && terms.size() < max_terms) terms.push_back(common::from_code_points(kept));
    piece.clear();
  };
  for (const char32_t c : common::to_code_points(query)) {
    if (common::is_alphanumeric(c) || term_edge(c)) {
      piece += c;
    } else {
      close_piece();
    }
  }
  // The last word has no separator after it to close it.
  close_piece();
  return terms;
}

std::string match_expression(const std::vector<std::string>& terms) {
  std::string expression;
  for (const std::string& term : terms) {
    if (!expression.empty()) expression += " AND ";
    expression += '"';
    // A double quote would end the FTS5 string early. Inside the quotes, "-", "." and "/" are not
    // read as query syntax: poste and A-1 give "poste"* AND "A-1"*.
    std::ranges::copy_if(term, std::back_inserter(expression), [](char c) { return c != '"'; });
    expression += "\"*";
  }
  return expression;
}

std::vector<Passage> passages(std::string_view markdown) {
  std::vector<Passage> out;
  // Text before the first marker counts as page 1.
  std::uint32_t page = 1;
  std::size_t start = 0;
  while (start <= markdown.size()) {
    const std::size_t end = std::min(markdown.find(page_marker, start), markdown.size());
    std::string_view segment = markdown.substr(start, end - start);
    start = end + page_marker.size();
    if (segment.empty()) continue;
    const std::size_t closing = segment.find(marker_end);
    if (closing != std::string_view::npos) {
      // A marker whose number cannot be read leaves the page unchanged, and its remaining text is
      // cut with the body.
      if (const auto number = page_number(segment.substr(0, closing))) {
        page = *number;
        segment.remove_prefix(closing + marker_end.size());
      }
    }
    cut_body(segment, page, out);
  }
  return out;
}

OcrAnswer ocr_answer(std::string_view body) {
  nlohmann::json answer;
  try {
    answer = common::parse_json(body, common::Duplicates::keep_last);
  } catch (const std::exception& error) {
    // Callers have one exception type to handle, whatever the parser threw.
    throw std::invalid_argument(error.what());
  }
  OcrAnswer read;
  // Valid JSON that is not an object counts as an empty reading, not as an error.
  if (!answer.is_object()) return read;
  const auto pages = answer.find("pages");
  if (pages != answer.end() && pages->is_array()) {
    for (std::size_t i = 0; i < pages->size(); ++i) {
      if (i > 0) read.extract += "\n\n";
      // Pages are numbered by position, and an entry that is not a string still gets its marker:
      // in ["a", null, "c"], "c" stays on page 3.
      read.extract.append(page_marker).append(std::to_string(i + 1)).append(marker_end).append("\n");
      const nlohmann::json& page = (*pages)[i];
      if (page.is_string()) read.extract += page.get_ref<const std::string&>();
    }
  }
  const auto annotation = answer.find("annotation");
  if (annotation != answer.end()) read.annotation = *annotation;
  return read;
}

std::string offered_name(std::string_view file_name) {
  std::string name(file_name);
  std::ranges::replace_if(name, [](char c) { return c == '/' || c == '\\' || c == '\0' || c == ':'; }, '-');
  return first_characters(name, 200);
}

}  // namespace management
