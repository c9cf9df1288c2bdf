/*
 * Turns UTF-8 text into PDF text operators appended to a content string. A text is split into code
 * points, each is looked up in the Glyphs map for its id and advance, and the summed advance in em
 * decides the font size at which the run fits before line writes it. The table is parsed again at
 * each glyph_table call, so a caller fetches it once and passes it to its prints. The only shared
 * state is the constant embedded document.
 */
#include "ite/pdf_text.hpp"

#include "domain/app_error.hpp"
#include "ite/maintenance_pdf.hpp"

#include "common/text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace ite::pdf_text {
namespace {

constexpr std::string_view embedded_glyphs =
#include "ite/maintenance_glyphs.inc"
    ;

// Encodes one code point so that encoded can name a refused character in its message. U+20AC takes
// the three-byte branch and gives E2 82 AC.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

// Works byte by byte and does not throw on malformed input. A sequence cut after E2 82 gives two
// U+FFFD, one for the lead and one for the stray continuation byte.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The high bits of the lead give the sequence length; 0 marks a byte that cannot start one,
    // such as a continuation byte.
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    // Checked before the loop reads ahead, so a sequence cut off at the end of the text is not
    // read past it.
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid) {
      out += U'\uFFFD';
      // Moves on by one byte only, so a good character right after a broken lead is still found.
      ++i;
      continue;
    }
    out += c;
    i += length;
  }
  return out;
}

// Each key must decode to exactly one code point and each value be a pair [glyph id, advance].
// Parse errors, wrong types and the bad entry below all leave as the same kind of maintenance_pdf
// failure.
Glyphs glyph_table(std::string_view document) {
  try {
    const nlohmann::json table = nlohmann::json::parse(document);
    Glyphs glyphs;
    for (const auto& [key, entry] : table.items()) {
      const std::u32string c = code_points(key);
      if (c.size() != 1 || !entry.is_array() || entry.size() != 2)
        throw std::runtime_error(fmt::format("glyph table: bad entry {}", key));
      glyphs.emplace(c.front(), std::pair{entry[0].get<unsigned>(), entry[1].get<double>()});
    }
    return glyphs;
  } catch (const std::exception& error) {
    throw maintenance_pdf::failure(error.what());
  }
}

Glyphs glyph_table() { return glyph_table(embedded_glyphs); }

std::string_view glyph_document() { return embedded_glyphs; }

Encoded encoded(std::string_view text, const Glyphs& glyphs) {
  Encoded out;
  out.hex.reserve(text.size() * 4);
  for (char32_t c : code_points(text)) {
    // Done before the lookup, so a tab or line break prints as a space and needs no glyph of its
    // own.
    if (common::is_white_space(c)) c = U' ';
    const auto found = glyphs.find(c);
    if (found == glyphs.end())
      throw domain::AppError::validation(
          fmt::format("Le caractère « {} » ne peut pas être exporté dans le PDF. Remplacez-le par un caractère équivalent.",
                      utf8(c)));
    // The format pads to four digits but does not cut, so glyph ids must stay within FFFF for the
    // codes to keep their fixed length.
    fmt::format_to(std::back_inserter(out.hex), "{:04X}", found->second.first);
    out.width += found->second.second;
  }
  return out;
}

// Exponent forms are rewritten with ten decimals and trimmed: 1e-05 becomes 0.0000100000, then
// 0.00001. With -1e-12 the trimming leaves "-0", which the last line turns into "0".
std::string plain(double value) {
  std::string out = fmt::format("{}", value);
  if (out.find_first_of("eE") != std::string::npos) {
    out = fmt::format("{:.10f}", value);
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
  }
  return out == "-0" ? "0" : out;
}

std::string decimal_comma(std::string_view typed) {
  std::string out(typed);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Starts at 1 and stops before the last character so that both neighbours exist; "5." and ".5"
  // stay as typed.
  for (std::size_t i = 1; i + 1 < out.size(); ++i)
    if (out[i] == '.' && digit(out[i - 1]) && digit(out[i + 1])) out[i] = ',';
  return out;
}

namespace {

void line(std::string& content, const Encoded& glyphs, double x, double y, double size, std::string_view colour,
          bool bold) {
  // Bold is the same glyph filled and outlined (mode 2) with a stroke of 3.5 % of the size, 0.315
  // at 9 points. The advances do not change, so the measured width holds for both weights.
  const std::string stroke = bold ? fmt::format("{} RG 2 Tr {:.4f} w ", colour, 0.035 * size) : std::string();
  // q and Q keep the colour and stroke mode from leaking into what follows; 842 - y turns the
  // distance from the top into PDF's upward axis.
  fmt::format_to(std::back_inserter(content), "q {} rg {}BT /CorvSans {:.3f} Tf 1 0 0 1 {:.3f} {:.3f} Tm <{}> Tj ET Q\n",
                 colour, stroke, size, x, 842 - y, glyphs.hex);
}

}  // namespace

// The width is in em, so max_width / width is the largest size that fits: 5 em in 40 points gives
// 8, and a requested 9 shrinks to 8. An empty run returns before that division.
void text(std::string& content, std::string_view words, double x, double y, double max_width, std::string_view colour,
          double size, bool bold, const Glyphs& glyphs) {
  const Encoded run = encoded(words, glyphs);
  if (run.width == 0) return;
  line(content, run, x, y, std::min(size, max_width / run.width), colour, bold);
}

void centred(std::string& content, std::string_view words, const double (&box)[4], std::string_view colour, double size,
             bool bold, const Glyphs& glyphs) {
  const Encoded run = encoded(words, glyphs);
  // Leaves 3 points free across the box. The floor on the width covers an empty run, which is only
  // dismissed on the next line.
  const double fitted = std::min(size, (box[2] - box[0] - 3) / std::max(run.width, 0.000001));
  if (run.width == 0) return;
  // With a box from 0 to 103 and a run of 10 em at size 10, x is (103 - 100) / 2 = 1.5.
  const double x = (box[0] + box[2] - run.width * fitted) / 2;
  // y grows downwards here, so adding 0.35 of the size puts the baseline below the box's middle
  // and the letters around it.
  const double y = 0.35 * fitted + (box[1] + box[3]) / 2;
  line(content, run, x, y, std::min(fitted, (box[2] - box[0]) / run.width), colour, bold);
}

}  // namespace ite::pdf_text
