// The text primitives of the NS1 request PDF: the glyph map of the template's
// font (CorvSans, Liberation Sans in a Type0 Identity-H embedding, so each
// character is written as its glyph id in two bytes), text measuring and
// wrapping, and the content operations of a text run, a coloured run and a
// filled rectangle, written straight into the page's content stream.
//
//   ns1::pdf::Page page;
//   ns1::pdf::text(page, "Quantité", 32, 800, 8.5);
//   for (const std::string& line : ns1::pdf::wrap(comment, 500, 8.5)) ...
//
// A character outside the map refuses the run: Validation "Caractère absent
// de la police locale : " followed by the character.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ns1::pdf {

struct Glyph {
  std::uint16_t id = 0;
  float advance = 0;            // in em
  std::array<char, 4> hex{};  // the id as four upper-case hexadecimal digits
};

/// The 668 characters of the font, read once from the embedded table.
const std::unordered_map<char32_t, Glyph>& glyphs();

/// The content stream of one page, each operation on its own line: its
/// operands as written, then its operator.
using Page = std::string;

struct Colour {
  double red = 0, green = 0, blue = 0;
};

/// The width at `size` of `text`: the advances of its characters, a
/// character outside the map counting one em.
double width(std::string_view text, double size);

/// `text` cut into lines no wider than `max_width` at `size`: a line per
/// paragraph (line feed), words moved to the next line when they would pass
/// the width, and a word longer than the width cut at its characters.
std::vector<std::string> wrap(std::string_view text, double max_width, double size);

/// BT, Tf (F1, size), Td (x, y), Tj (the glyph ids), ET; white space prints
/// as a space.
void text(Page& page, std::string_view text, double x, double y, double size);
/// The run of `text` in `colour`, between q and Q.
void tinted(Page& page, std::string_view text, Colour colour, double x, double y, double size);
/// A rectangle filled with `colour`, lower-left corner at (x, y).
void rectangle(Page& page, Colour colour, double x, double y, double width, double height);

/// A number as content streams write it: at most three decimals, no exponent.
std::string number(double value);
/// The same number appended to `out`.
void append_number(std::string& out, double value);

}  // namespace ns1::pdf
