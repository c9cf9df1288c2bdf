#include "ns1/pdf/text.hpp"

#include "common/json.hpp"
#include "common/text.hpp"
#include "domain/app_error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>

namespace ns1::pdf {
namespace {

constexpr std::string_view embedded_glyphs =
#include "ns1/request_glyphs.inc"
    ;

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The map, and the same glyphs in a table indexed by code point (id 0: absent).
struct GlyphTable {
  std::unordered_map<char32_t, Glyph> map;
  std::vector<Glyph> by_code;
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
      if (built.by_code.size() <= c) built.by_code.resize(c + 1);
      built.by_code[c] = glyph;
    }
    return built;
  }();
  return table;
}

const Glyph* find_glyph(char32_t c) {
  const std::vector<Glyph>& by_code = glyph_table().by_code;
  return c < by_code.size() && by_code[c].id != 0 ? &by_code[c] : nullptr;
}

double advance(char32_t c) {
  const Glyph* glyph = find_glyph(c);
  return glyph == nullptr ? 1.0 : glyph->advance;
}

std::string hex_run(std::string_view words) {
  const std::u32string characters = common::to_code_points(words);
  std::string hex;
  hex.reserve(characters.size() * 4 + 2);
  hex += '<';
  for (char32_t c : characters) {
    if (is_white_space(c)) c = U' ';
    const Glyph* glyph = find_glyph(c);
    if (glyph == nullptr)
      throw domain::AppError::validation("Caractère absent de la police locale : " +
                                         common::from_code_points(std::u32string_view(&c, 1)));
    hex.append(glyph->hex.data(), glyph->hex.size());
  }
  return hex + ">";
}

// Appends `paragraph`'s lines to `lines`.
void wrap_paragraph(const std::u32string& paragraph, double max_width, double size, std::vector<std::string>& lines) {
  std::u32string line;
  double line_width = 0;
  const double space = advance(U' ') * size;
  const auto emit = [&] {
    lines.push_back(common::from_code_points(line));
    line.clear();
    line_width = 0;
  };
  std::size_t at = 0;
  while (at < paragraph.size()) {
    while (at < paragraph.size() && is_white_space(paragraph[at])) ++at;
    std::size_t end = at;
    double word_width = 0;
    while (end < paragraph.size() && !is_white_space(paragraph[end])) word_width += advance(paragraph[end++]) * size;
    if (end == at) break;
    if (!line.empty()) {
      if (line_width + space + word_width > max_width) {
        emit();
      } else {
        line += U' ';
        line_width += space;
      }
    }
    for (; at < end; ++at) {
      const double character = advance(paragraph[at]) * size;
      if (!line.empty() && line_width + character > max_width) emit();
      line += paragraph[at];
      line_width += character;
    }
  }
  if (!line.empty()) emit();
}

}  // namespace

const std::unordered_map<char32_t, Glyph>& glyphs() { return glyph_table().map; }

double width(std::string_view text, double size) {
  double total = 0;
  for (const char32_t c : common::to_code_points(text)) total += advance(c) * size;
  return total;
}

std::vector<std::string> wrap(std::string_view text, double max_width, double size) {
  std::vector<std::string> lines;
  const std::u32string all = common::to_code_points(text);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(all.find(U'\n', start), all.size());
    const std::u32string paragraph = all.substr(start, end - start);
    if (paragraph.empty())
      lines.emplace_back();
    else
      wrap_paragraph(paragraph, max_width, size, lines);
    if (end == all.size()) break;
    start = end + 1;
  }
  return lines;
}

std::string number(double value) {
  std::array<char, 400> digits{};  // room for any double in fixed notation
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 3);
  std::string out(digits.data(), error == std::errc() ? end : digits.data());
  out.erase(out.find_last_not_of('0') + 1);
  if (out.back() == '.') out.pop_back();
  return out == "-0" ? "0" : out;
}

void text(Page& page, std::string_view words, double x, double y, double size) {
  std::string run = hex_run(words);
  page.push_back({"BT", {}});
  page.push_back({"Tf", {"/F1", number(size)}});
  page.push_back({"Td", {number(x), number(y)}});
  page.push_back({"Tj", {std::move(run)}});
  page.push_back({"ET", {}});
}

void tinted(Page& page, std::string_view words, Colour colour, double x, double y, double size) {
  Page run;
  text(run, words, x, y, size);
  page.push_back({"q", {}});
  page.push_back({"rg", {number(colour.red), number(colour.green), number(colour.blue)}});
  page.insert(page.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
  page.push_back({"Q", {}});
}

void rectangle(Page& page, Colour colour, double x, double y, double width, double height) {
  page.push_back({"q", {}});
  page.push_back({"rg", {number(colour.red), number(colour.green), number(colour.blue)}});
  page.push_back({"re", {number(x), number(y), number(width), number(height)}});
  page.push_back({"f", {}});
  page.push_back({"Q", {}});
}

std::string content(const Page& page) {
  std::string out;
  for (const Operation& operation : page) {
    for (const std::string& operand : operation.operands) {
      out += operand;
      out += ' ';
    }
    out += operation.name;
    out += '\n';
  }
  return out;
}

}  // namespace ns1::pdf
