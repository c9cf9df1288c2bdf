// The wiring diagram of the ITE maintenance sheet: the straps ("ponts")
// between the terminals of the BET and RUTA strips that the calculation
// prescribes, the fuse, the test shunt and the two connection blocks, as
// shapes of the workbook's drawing part.
//
//   std::string drawing = ...;  // the template's xl/drawings/drawing4.xml
//   ite::wiring::rewrite_drawing(drawing, inputs, calculation, cells, logo_extent);
//
// Strap ids: RUTA 9001–9006, BET from 12000; connection blocks 13001 and
// 13002. Anchors are (col, colOff, row, rowOff) of the sheet grid, in EMU.
#pragma once

#include "ite/calculation.hpp"
#include "ite/maintenance.hpp"
#include "ite/pdf_text.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ite::wiring {

using Anchor = std::array<std::int64_t, 4>;
using Values = std::map<std::string, nlohmann::json>;

/// The terminal anchors of the BET and RUTA strips.
const std::map<std::string, Anchor, std::less<>>& bet_terminals();
const std::map<std::string, Anchor, std::less<>>& ruta_terminals();

std::string segment(std::uint32_t id, const Anchor& p, const Anchor& q);
std::string bet_bridges(const Values& values);
std::string ruta_bridges(const Values& values);
/// (from, to) of every strap segment, RUTA first.
std::vector<std::pair<Anchor, Anchor>> bridge_segments(const Calculation& calculation);

struct Line {
  bool label = false;
  std::string text;
};
std::vector<Line> cit_lines(const Calculation& calculation, std::string_view side);

/// (on a plate, fuse text), or nothing when no fuse is given.
std::optional<std::pair<bool, std::string>> bet_fuse(const Inputs& inputs);

std::string cit_boxes(const Line& line);
std::string shunt_text(std::string_view text, int size, bool underline, std::string_view colour);
/// From the shape's name attribute to its next "</xdr:sp>".
std::pair<std::size_t, std::size_t> centre_fuse_boxes(std::string_view drawing, std::string_view shape);

/// The number part and the unit part (" Ω" or empty) of a shunt text.
std::pair<std::string, std::string> ohm_split(std::string_view text);

/// Rewrites the template's drawing part in place; `resize_logo`, when set,
/// runs between the shunt and the connection blocks.
void rewrite_drawing(std::string& drawing, const Inputs& inputs, const Calculation& calculation,
                     const maintenance::Values& cells, const std::function<void(std::string&)>& resize_logo);

// The same decisions as operators of the PDF's first page (ite/wiring_pdf.cpp),
// drawn in its diagram coordinates: points, y from the bottom, except the
// tops handed to the text helpers.

/// An anchor of the sheet grid as a point of the page.
std::pair<double, double> bridge_point(const Anchor& anchor);
/// Strokes through the support and stabilisation labels that do not apply.
std::string support_strikes(const Inputs& inputs);
/// The fixed "10A" and the BET fuse in its box.
std::string fuse_boxes(const Inputs& inputs, const pdf_text::Glyphs& glyphs);
/// The connection lines of both sides.
std::string cit_blocks(const Calculation& calculation, const pdf_text::Glyphs& glyphs);
/// The test shunt's frame, label and value.
std::string shunt_box(std::string_view shunt, const pdf_text::Glyphs& glyphs);

}  // namespace ite::wiring
