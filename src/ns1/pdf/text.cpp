#include "ns1/pdf/text.hpp"

#include "common/json.hpp"
#include "common/text.hpp"
#include "domain/app_error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace ns1::pdf {
namespace {

constexpr std::string_view embedded_glyphs =
#include "ns1/request_glyphs.inc"
    ;

// The map, and the same glyphs in tables indexed by code point: the glyphs
// (id 0: absent), their advances (one em: absent) and the glyphs that ASCII
// characters print as.
struct GlyphTable {
  std::unordered_map<char32_t, Glyph> map;
  std::vector<Glyph> by_code;
  std::vector<double> advances;
  std::array<Glyph, 128> ascii_printed{};

  const Glyph* find(char32_t c) const { return c < by_code.size() && by_code[c].id != 0 ? &by_code[c] : nullptr; }
  double advance(char32_t c) const { return c < advances.size() ? advances[c] : 1.0; }
  /// The glyph `c` prints as, white space as the space; null when absent.
  const Glyph* printed(char32_t c) const {
    if (c < ascii_printed.size()) return ascii_printed[c].id != 0 ? &ascii_printed[c] : nullptr;
    return find(common::is_white_space(c) ? U' ' : c);
  }
};

const GlyphTable& glyph_table() {
  static const GlyphTable table = [] {
    GlyphTable built;
    const nlohmann::json document = common::parse_json(embedded_glyphs);
    for (const auto& [key, entry] : document.items()) {
      const char32_t c = common::to_code_points(key).front();
      Glyph glyph{entry[0].get<std::uint16_t>(), entry[1].get<float>(), {}};
      fmt::format_to_n(glyph.hex.data(), glyph.hex.size(), "{:04X}", glyph.id);
      built.map.emplace(c, glyph);
      if (built.by_code.size() <= c) {
        built.by_code.resize(c + 1);
        built.advances.resize(c + 1, 1.0);
      }
      built.by_code[c] = glyph;
      built.advances[c] = glyph.advance;
    }
    for (char32_t c = 0; c < built.ascii_printed.size(); ++c)
      if (const Glyph* glyph = built.find(common::is_white_space(c) ? U' ' : c)) built.ascii_printed[c] = *glyph;
    return built;
  }();
  return table;
}

struct Decoded {
  char32_t character;
  std::size_t next;  // the index after it
};

// The character at `at` whose first byte is not ASCII; bytes that are not
// UTF-8 read as U+FFFD, as common::to_code_points reads them.
[[gnu::noinline]] Decoded decode_long_character(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto index = static_cast<std::int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(bytes, index, static_cast<std::int32_t>(text.size()), c);
  return {c < 0 ? U'\uFFFD' : static_cast<char32_t>(c), static_cast<std::size_t>(index)};
}

// The character of UTF-8 `text` at `at`, which moves past it.
char32_t next_character(std::string_view text, std::size_t& at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) {
    ++at;
    return byte;
  }
  const Decoded decoded = decode_long_character(text, at);
  at = decoded.next;
  return decoded.character;
}

bool is_utf8(std::string_view text) {
  constexpr std::uint64_t high_bits = 0x8080808080808080;
  std::size_t at = 0;
  for (std::uint64_t eight = 0; at + sizeof eight <= text.size(); at += sizeof eight) {  // ASCII, eight bytes at a time
    std::memcpy(&eight, text.data() + at, sizeof eight);
    if ((eight & high_bits) != 0) break;
  }
  while (at < text.size()) {
    const std::size_t from = at;
    if (next_character(text, at) == U'\uFFFD' && text.substr(from, at - from) != "\uFFFD") return false;
  }
  return true;
}

// Appends "<", the glyph ids of `words` and ">" to `page`. A character outside
// the map cuts `page` back to `undo_to` and refuses.
void append_glyph_ids(Page& page, std::string_view words, std::size_t undo_to) {
  const std::size_t start = page.size();
  page.resize(start + 2 + 4 * words.size());  // at most one character a byte
  char* at = page.data() + start;
  *at++ = '<';
  const GlyphTable& table = glyph_table();
  for (std::size_t next = 0; next < words.size();) {
    const char32_t c = next_character(words, next);
    const Glyph* glyph = table.printed(c);
    if (glyph == nullptr) {
      page.resize(undo_to);
      throw domain::AppError::validation("Caractère absent de la police locale : " +
                                         common::from_code_points(std::u32string_view(&c, 1)));
    }
    std::memcpy(at, glyph->hex.data(), glyph->hex.size());
    at += glyph->hex.size();
  }
  *at++ = '>';
  page.resize(static_cast<std::size_t>(at - page.data()));
}

// The text run of `words`; a refusal cuts `page` back to `undo_to`.
void run(Page& page, std::string_view words, double x, double y, double size, std::size_t undo_to) {
  page += "BT\n/F1 ";
  append_number(page, size);
  page += " Tf\n";
  append_number(page, x);
  page += ' ';
  append_number(page, y);
  page += " Td\n";
  append_glyph_ids(page, words, undo_to);
  page += " Tj\nET\n";
}

void fill_colour(Page& page, Colour colour) {
  page += "q\n";
  append_number(page, colour.red);
  page += ' ';
  append_number(page, colour.green);
  page += ' ';
  append_number(page, colour.blue);
  page += " rg\n";
}

// A character of a paragraph being wrapped: its width, where its bytes
// begin, and whether it is white space.
struct Measured {
  double width;
  std::size_t begin;
  bool white;
};

struct Fit {
  std::size_t end;  // the first character that would pass the width, or the end
  double width;     // the width with the characters before it
};

// The characters from `from` to `end` that still fit after `width`, the
// first one only checked when `first_may_break` (it starts a line
// otherwise). Apart, so that its sum stays in a register.
[[gnu::noinline]] Fit fitting(const std::vector<Measured>& characters, std::size_t from, std::size_t end, double width,
                              double max_width, bool first_may_break) {
  std::size_t i = from;
  if (!first_may_break && i < end) width += characters[i++].width;
  for (; i < end && !(width + characters[i].width > max_width); ++i) width += characters[i].width;
  return {i, width};
}

// Appends the lines of `paragraph`, valid UTF-8, to `lines`. A word joins
// the line after a space when it fits whole, and its characters are added
// one by one, a new line starting before one that would pass the width.
// `characters` is room for the paragraph's characters, measured first.
void wrap_paragraph(std::string_view paragraph, double max_width, double size, std::vector<std::string>& lines,
                    std::vector<Measured>& characters) {
  const GlyphTable& table = glyph_table();
  characters.clear();
  for (std::size_t at = 0; at < paragraph.size();) {
    const std::size_t begin = at;
    const char32_t c = next_character(paragraph, at);
    characters.push_back({table.advance(c) * size, begin, common::is_white_space(c)});
  }
  const std::size_t count = characters.size();
  const auto begin_of = [&](std::size_t i) { return i < count ? characters[i].begin : paragraph.size(); };
  const double space = table.advance(U' ') * size;

  std::string line;
  double line_width = 0;
  const auto emit = [&] {
    lines.push_back(std::move(line));
    line.clear();
  };
  std::size_t i = 0;
  while (i < count) {
    while (i < count && characters[i].white) ++i;
    std::size_t end = i;
    double word_width = 0;
    for (; end < count && !characters[end].white; ++end) word_width += characters[end].width;
    if (end == i) break;
    if (!line.empty()) {
      if (line_width + space + word_width > max_width) {
        emit();
        line_width = 0;
      } else {
        line += ' ';
        line_width += space;
      }
    }
    std::size_t unwritten = i;  // the word's characters from here on are on the line, not yet in `line`
    bool first_may_break = !line.empty();
    while (true) {
      const Fit fit = fitting(characters, i, end, line_width, max_width, first_may_break);
      i = fit.end;
      line_width = fit.width;
      if (i == end) break;
      line.append(paragraph, begin_of(unwritten), begin_of(i) - begin_of(unwritten));
      emit();
      unwritten = i;
      line_width = characters[i++].width;
      first_may_break = true;
    }
    line.append(paragraph, begin_of(unwritten), begin_of(end) - begin_of(unwritten));
  }
  if (!line.empty()) lines.push_back(std::move(line));
}

}  // namespace

const std::unordered_map<char32_t, Glyph>& glyphs() { return glyph_table().map; }

double width(std::string_view text, double size) {
  double total = 0;
  const GlyphTable& table = glyph_table();
  for (std::size_t at = 0; at < text.size();) total += table.advance(next_character(text, at)) * size;
  return total;
}

std::vector<std::string> wrap(std::string_view text, double max_width, double size) {
  std::string replaced;  // bytes that are not UTF-8 replaced by U+FFFD
  if (!is_utf8(text)) text = replaced = common::from_code_points(common::to_code_points(text));
  std::vector<std::string> lines;
  std::vector<Measured> characters;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view paragraph = text.substr(start, end - start);
    if (paragraph.empty())
      lines.emplace_back();
    else
      wrap_paragraph(paragraph, max_width, size, lines, characters);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

void append_number(std::string& out, double value) {
  // A multiple of 1/8 (most coordinates and sizes) has at most three decimals
  // and is written exactly without formatting it in fixed notation; below
  // 10^15 its count of eighths fits an integer.
  if (const double eighths = value * 8; std::abs(value) < 1e15 && eighths == std::trunc(eighths)) {
    constexpr std::array<std::string_view, 8> fractions{"", ".125", ".25", ".375", ".5", ".625", ".75", ".875"};
    const auto count = static_cast<std::int64_t>(eighths);
    const std::uint64_t magnitude = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    std::array<char, 24> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude / 8).ptr;
    if (count < 0) out += '-';
    out.append(digits.data(), end);
    out += fractions[magnitude % 8];
    return;
  }
  std::array<char, 400> digits;  // room for any double in fixed notation
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 3);
  std::string_view written(digits.data(), error == std::errc() ? static_cast<std::size_t>(end - digits.data()) : 0);
  written = written.substr(0, written.find_last_not_of('0') + 1);
  if (written.ends_with('.')) written.remove_suffix(1);
  out += written == "-0" ? "0" : written;
}

std::string number(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

void text(Page& page, std::string_view words, double x, double y, double size) {
  run(page, words, x, y, size, page.size());
}

void tinted(Page& page, std::string_view words, Colour colour, double x, double y, double size) {
  const std::size_t start = page.size();
  fill_colour(page, colour);
  run(page, words, x, y, size, start);
  page += "Q\n";
}

void rectangle(Page& page, Colour colour, double x, double y, double width, double height) {
  fill_colour(page, colour);
  for (const double value : {x, y, width, height}) {
    append_number(page, value);
    page += ' ';
  }
  page += "re\nf\nQ\n";
}

}  // namespace ns1::pdf
