// The ITE maintenance sheet as a PDF: each zone painted over the two pages of
// the embedded A4 template (ite/maintenance_template.pdf, written with its
// field layout table and glyph table by ite/tools/maintenance_pdf_template.py),
// with annex pages for the values that do not fit; where a field prints, for
// the frames of the preview; and the joining of several PDFs into one.
//
//   std::string pdf = ite::maintenance_pdf::render_items({{inputs, calculation, readings}}, logo);
//   auto boxes = ite::maintenance_pdf::focus_boxes(inputs, "id:betFuse");  // [page, x, y, w, h]
//   std::string one = ite::maintenance_pdf::merge_pdfs({first, second});
//
// Pure functions of their arguments, safe on any thread. A defect of the
// embedded data, the template or a PDF read or written is failure():
// Storage "Impossible de préparer le PDF de maintenance.", logged.
#pragma once

#include "domain/app_error.hpp"
#include "ite/calculation.hpp"
#include "ite/maintenance.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ite::maintenance_pdf {

/// One zone: its inputs, its calculation and its further readings (columns M to AF).
struct Zone {
  Inputs inputs;
  Calculation calculation;
  std::vector<Inputs> releves;
};

std::string render_items(const std::vector<Zone>& zones, const std::optional<maintenance::IteLogo>& logo);
/// Each pair a zone without readings; no logo.
std::string render_collection(const std::vector<std::pair<Inputs, Calculation>>& zones);

/// [page, x, y, width, height]: the page (0 or 1) and the rectangle as
/// fractions of the page, y from the top.
using Box = std::array<double, 5>;
std::vector<Box> focus_boxes(const Inputs& inputs, std::string_view target);

/// Bounds of what merge_pdfs reads.
inline constexpr std::size_t max_merge_parts = 200;
inline constexpr std::size_t max_merge_bytes = 104'857'600;
/// Validation: more than max_merge_parts documents or max_merge_bytes in all.
domain::AppError too_many_to_merge();
std::string merge_pdfs(const std::vector<std::string_view>& documents);

/// Logs "Maintenance PDF: {error}" and gives the Storage error.
domain::AppError failure(std::string_view error);

/// The resources the writer draws with, embedded in the program, in this
/// order: the page template (a PDF file), the field layout table and the
/// font width table (JSON texts).
std::string_view template_document();
std::string_view layout_document();
std::string_view font_width_document();

}  // namespace ite::maintenance_pdf
