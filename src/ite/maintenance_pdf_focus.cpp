// Where a field of the ITE sheet prints on the maintenance PDF: the header
// cells by the header band, the others by the field layout table, each box
// 2 points wider on every side, those of the first page 24 points lower.
#include "ite/maintenance_pdf.hpp"

#include "ite/maintenance_pdf_layout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ite::maintenance_pdf {
namespace {

constexpr std::string_view marker = "QZXJWV";

struct Area {
  unsigned page;
  double x, y, w, h;
};

// The 24 point shift moves the top only. Header cell I4 (x 18.5 to 135.5, top 72) gives x
// 16.5/595, y 94/842 and width 121/595.
Box box(const Area& area) {
  const double shift = area.page == 0 ? 24 : 0;
  return {static_cast<double>(area.page), (area.x - 2) / 595, (area.y - 2 + shift) / 842, (area.w + 4) / 595,
          (area.h + 4) / 842};
}

// Header cells are looked up first and ignore dx; a name found neither there nor in the table has
// no area.
std::optional<Area> printed_area(const Layout& layout, std::string_view cell, double dx) {
  for (const HeaderRow& row : header_rows())
    for (const HeaderCell& entry : row.cells)
      if (entry.cell == cell) return Area{0, entry.x0, row.top, entry.x1 - entry.x0, row.height};
  const auto found = layout.find(cell);
  if (found == layout.end()) return std::nullopt;
  const Field& field = found->second;
  if (field.cell) {
    const auto& [x0, x1, y0, y1] = *field.cell;
    return Area{field.page, x0 + dx, y0, x1 - x0, y1 - y0};
  }
  // Page 0 is scaled and moved, other pages are not. B is measured from the bottom, hence 842 - B:
  // on page 0, y 400 gives 414 - 44.75 = 369.25, a baseline 472.75 from the top.
  const bool form = field.page == 0;
  const double s = form ? 1.035 : 1;
  const double X = (dx + field.x) * s + (form ? -3.1 : 0);
  const double B = field.y * s + (form ? -44.75 : 0);
  const double S = field.size * s;
  // Before scaling, a width of 40 becomes 64 under a maximum of 100, 50 under 50, and stays 40
  // under 30.
  const double W = std::max(field.width, std::min(field.max_width, 1.6 * field.width)) * s;
  // Turned text runs up the page, so W becomes the height.
  if (field.rotate) return Area{field.page, X - S, 842 - B - W, 1.2 * S, W};
  return Area{field.page, X, 842 - B - 0.85 * S, W, 1.2 * S};
}

// Even an empty target gives one part, so parts[0] always exists; the views point into target.
std::vector<std::string_view> parts_of(std::string_view target) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const auto next = target.find(':', at);
    parts.push_back(target.substr(at, next == std::string_view::npos ? next : next - at));
    if (next == std::string_view::npos) return parts;
    at = next + 1;
  }
}

// Gives 0, hence no shift, unless the whole text is a finite number: "3x" and "inf" both give 0.
double column(std::string_view text) {
  double n = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (status != std::errc{} || end != text.data() + text.size() || !std::isfinite(n)) return 0;
  return n;
}

}  // namespace

std::vector<Box> focus_boxes(const Inputs& inputs, std::string_view target) {
  Layout layout;
  try {
    layout = read_layout(layout_document());
  } catch (const std::exception& error) {
    throw failure(error.what());
  }
  std::vector<Box> boxes;
  const auto add = [&](std::string_view cell, double dx) {
    if (const auto area = printed_area(layout, cell, dx)) boxes.push_back(box(*area));
  };
  const std::vector<std::string_view> parts = parts_of(target);
  if (parts[0] == "h" && parts.size() == 2) {
    constexpr std::pair<std::string_view, std::string_view> header[] = {
        {"voie", "R4"}, {"ligne", "I5"}, {"poste", "AE4"}, {"repere", "I4"}};
    for (const auto& [name, cell] : header)
      if (parts[1] == name) add(cell, 0);
  } else if (parts[0] == "rk" && parts.size() == 3) {
    // Reading columns are 13.5 points apart, so "rk:2:nature" shifts its boxes by 27.
    const double dx = 13.5 * column(parts[1]);
    const bool nature = parts[2] == "nature";
    for (const auto& [row, input] : maintenance::releve_rows()) {
      const bool wanted = nature ? input == "maintenanceType" || input == "controlType" || input == "safetyVisitType"
                                 : input == parts[2];
      if (wanted) add(fmt::format("L{}", row), dx);
    }
  } else if (parts[0] == "id" && parts.size() == 2) {
    const std::string input(parts[1]);
    // The sheet is computed twice, as given and with the marker in place of the input, to find
    // where that input prints without a table linking inputs to cells.
    const maintenance::Values plain = maintenance::field_values(inputs, calculate(inputs));
    Inputs marked_inputs = inputs;
    marked_inputs[input] = marker;
    const maintenance::Values marked = maintenance::field_values(marked_inputs, calculate(marked_inputs));
    std::vector<std::string_view> cells;
    for (const auto& [cell, text] : marked)
      if (text.find(marker) != std::string::npos) cells.push_back(cell);
    // An input that is only calculated with, or printed in another form, leaves no marker; the
    // cells whose text is new or changed are taken instead.
    if (cells.empty())
      for (const auto& [cell, text] : marked)
        if (const auto before = plain.find(cell); before == plain.end() || before->second != text) cells.push_back(cell);
    for (const std::string_view cell : cells) add(cell, 0);
    if (input == "betFuse") {
      const bool plate = maintenance::on_plate(inputs, "bet").value_or(false);
      // This box has fixed coordinates instead of a layout cell, 16 points lower when on_plate is
      // true; no answer counts as false.
      boxes.push_back(box(Area{0, 255.9, plate ? 554.6 : 538.6, 25.7, 12.9}));
    } else if (input == "betSupport") {
      add("AE44", 0);
      add("AE45", 0);
    } else if (input == "posteCentre") {
      add("AE4", 0);
    } else if (input == "rutaSupport") {
      add("K56", 0);
    }
  }
  return boxes;
}

}  // namespace ite::maintenance_pdf
