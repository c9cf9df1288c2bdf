// Texts of the ITE maintenance PDF in the template's font: the glyph table of
// CorvSans (Liberation Sans in a Type0 Identity-H embedding, so a character
// code is the glyph id as four hexadecimal digits) and the operators that
// print one line of text measured with it.
//
//   const ite::pdf_text::Glyphs glyphs = ite::pdf_text::glyph_table();
//   ite::pdf_text::text(content, "Z12", 40, 120, 80, ite::pdf_text::blue, 9, true, glyphs);
//
// y is measured from the top of the A4 page (842 points high). A character
// the font lacks is Validation "Le caractère « c » ne peut pas être exporté
// dans le PDF. …": the writer that asked refuses its whole document.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace ite::pdf_text {

/// Character → (glyph id, advance in em).
using Glyphs = std::map<char32_t, std::pair<unsigned, double>>;

inline constexpr std::string_view blue = "0.180392 0.458824 0.713725";
inline constexpr std::string_view red = "1 0 0";
inline constexpr std::string_view grey = "0.42 0.47 0.52";
inline constexpr std::string_view black = "0 0 0";

/// The embedded glyph table; the Storage error of the PDF writer when it does not read.
Glyphs glyph_table();
/// The embedded table's JSON text.
std::string_view glyph_document();
/// The same from `document`.
Glyphs glyph_table(std::string_view document);

struct Encoded {
  std::string hex;   // four upper-case hexadecimal digits per character
  double width = 0;  // in em
};
/// White space as a plain space, then each character through the table.
Encoded encoded(std::string_view text, const Glyphs& glyphs);

/// One left-aligned line with its baseline at (x, y), shrunk to `max_width`.
void text(std::string& content, std::string_view words, double x, double y, double max_width, std::string_view colour,
          double size, bool bold, const Glyphs& glyphs);

/// One line centred in the box [x0, y0, x1, y1].
void centred(std::string& content, std::string_view words, const double (&box)[4], std::string_view colour, double size,
             bool bold, const Glyphs& glyphs);

/// A number in its shortest form that reads back the same, without exponent.
std::string plain(double value);

/// A typed number as French print shows it: each point between two digits
/// becomes a comma ("12.5 V" gives "12,5 V").
std::string decimal_comma(std::string_view typed);

/// The code points of a UTF-8 text (invalid bytes as U+FFFD).
std::u32string code_points(std::string_view text);

}  // namespace ite::pdf_text
