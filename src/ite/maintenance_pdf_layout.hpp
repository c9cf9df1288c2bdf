// Where the maintenance PDF prints each cell: the embedded field layout table
// and the fixed header band, shared by the writer and the focus boxes.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ite::maintenance_pdf {

struct Field {
  unsigned page = 0;  // 0 the form, 1 the reading table
  double x = 0;       // where the reference text starts
  double y = 0;       // its baseline
  double old_size = 0;
  double size = 0;
  double width = 0;  // the span a centred value is centred on
  double max_width = 0;
  bool rotate = false;
  bool center = false;
  bool middle = false;
  bool red = false;
  std::optional<std::array<double, 4>> cell;  // [x0, x1, y0, y1], y from the top
};

/// Cell name → field, in byte order of the names.
using Layout = std::map<std::string, Field, std::less<>>;
/// The table in `document`; a defect throws std::exception.
Layout read_layout(std::string_view document);

struct HeaderCell {
  std::string_view cell;
  std::string_view label;
  double x0;
  double x1;
  std::string_view suffix;
};
struct HeaderRow {
  double top;  // from the top of the page
  double height;
  std::vector<HeaderCell> cells;
};
const std::vector<HeaderRow>& header_rows();
bool is_header_cell(std::string_view cell);

}  // namespace ite::maintenance_pdf
