// The wiring diagram on the PDF's first page: the straps are drawn by the
// writer from bridge_segments through bridge_point; here the strikes, the
// fuse boxes, the connection blocks and the test shunt.
#include "ite/wiring.hpp"

#include <fmt/format.h>

namespace ite::wiring {

// Offsets are divided by 12700, the EMU in a point, and scaled by 0.9; subtracting from 842 turns
// a distance from the top into one from the bottom. BET terminal 1, (33, 175500, 39, 100800),
// lands near (478.64, 372.26).
std::pair<double, double> bridge_point(const Anchor& anchor) {
  const double x = static_cast<double>(anchor[0]) * 13.5 + 20.7 + static_cast<double>(anchor[1]) / 12700 * 0.9;
  const double y =
      842 - ((static_cast<double>(anchor[2]) - 3) * 11.7 + 41.4 + static_cast<double>(anchor[3]) / 12700 * 0.9);
  return {x, y};
}

std::string support_strikes(const Inputs& inputs) {
  std::string out;
  const auto strike = [&out](double x1, double x2, double y) {
    // The q and Q pair keeps the colour and line width from leaking into what is drawn next.
    fmt::format_to(std::back_inserter(out), "q 0 0 0 RG 0.8 w {:.2f} {:.2f} m {:.2f} {:.2f} l S Q\n", x1, y, x2, y);
  };
  if (maintenance::reception_unstabilised(inputs)) strike(118, 160.5, 388.4);
  // An undecided support strikes neither label; a known one strikes exactly one.
  if (const auto plate = maintenance::on_plate(inputs, "bet"))
    *plate ? strike(397.4, 423.5, 291.4) : strike(397.4, 419.2, 279.3);
  if (const auto plate = maintenance::on_plate(inputs, "ruta"))
    *plate ? strike(91, 132.6, 158.6) : strike(91, 130.7, 146.5);
  return out;
}

std::string fuse_boxes(const Inputs& inputs, const pdf_text::Glyphs& glyphs) {
  // The white fill must precede the text it would otherwise cover. It counts y from the bottom,
  // the text box below from the top: 842 − 540.8 = 301.2 is that box's lower edge.
  std::string out = "q 1 1 1 rg 306.20 302.40 38.70 10.50 re f Q\n";
  pdf_text::centred(out, "10A", {305.0, 527.9, 346.1, 540.8}, pdf_text::black, 7.5, false, glyphs);
  if (const auto fuse = bet_fuse(inputs)) {
    const double plate[4] = {255.9, 554.6, 281.6, 567.5};
    const double chassis[4] = {255.9, 538.6, 281.6, 551.5};
    pdf_text::centred(out, fuse->second, fuse->first ? plate : chassis, pdf_text::blue, 8, true, glyphs);
  }
  return out;
}

std::string cit_blocks(const Calculation& calculation, const pdf_text::Glyphs& glyphs) {
  std::string out;
  const auto block = [&](std::string_view side, double x, double top, double max_width) {
    double y = top;
    for (const Line& line : cit_lines(calculation, side)) {
      if (line.label)
        pdf_text::text(out, line.text, x, y, max_width, pdf_text::grey, 5.4, false, glyphs);
      else
        pdf_text::text(out, line.text, x, y, max_width, pdf_text::blue, 6.2, true, glyphs);
      // `y` is measured from the top, so adding moves down; label lines take the same step as the
      // others.
      y += 6.6;
    }
  };
  block("reception", 105, 268, 37);
  block("emission", 524.5, 252, 44);
  return out;
}

std::string shunt_box(std::string_view shunt, const pdf_text::Glyphs& glyphs) {
  std::string out =
      "q 1 1 1 rg 209 639.1 105.5 35.4 re f Q\n"
      "q 0.2627 0.447 0.6157 RG 0.6 w 209.7 641.20 104.00 30.80 re S Q\n";
  constexpr std::string_view label = "SHUNT D'ESSAI:";
  const double w = pdf_text::encoded(label, glyphs).width * 8.6;
  // 261.7 is the middle of the frame, 209.7 + 104 / 2.
  const double x = 261.7 - w / 2;
  pdf_text::text(out, label, x, 181.5, w + 1, pdf_text::black, 8.6, true, glyphs);
  fmt::format_to(std::back_inserter(out), "q 0 0 0 RG 0.7 w {:.2f} {:.2f} m {:.2f} {:.2f} l S Q\n", x, 659.0,
                 261.7 + w / 2, 659.0);
  const auto [number, unit] = ohm_split(shunt);
  const double w1 = pdf_text::encoded(number, glyphs).width * 10.5;
  const double w2 = pdf_text::encoded(unit, glyphs).width * 10.5;
  // Number and unit are centred as one run though drawn separately for their colours; the unit's
  // leading space makes the gap.
  const double start = 261.7 - (w1 + w2) / 2;
  pdf_text::text(out, number, start, 195.5, w1 + 1, pdf_text::blue, 10.5, true, glyphs);
  pdf_text::text(out, unit, start + w1, 195.5, w2 + 1, pdf_text::black, 10.5, true, glyphs);
  return out;
}

}  // namespace ite::wiring
