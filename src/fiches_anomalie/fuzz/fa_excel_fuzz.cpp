// Fuzzes the « Suivi FA » reader. The first byte picks what the rest feeds:
// a whole file to sheet_rows (it answers rows or refuses as unreadable,
// nothing else); sheet XML inside a well-formed package (every row within
// column XFD, and an export of the rows read back the same); the date
// reader (empty, or a date "%Y-%m-%d" that exists); the header labels
// (no white space at either end, none doubled); a row of a site's table
// (a sheet only for a number from 1, with a known status).
#include "fiches_anomalie/fa_excel.hpp"
#include "domain/app_error.hpp"
#include "ite/zip_package.hpp"

#include <algorithm>
#include <cstring>

namespace {

namespace excel = fiches_anomalie::fa_excel;

void rows_of(std::string_view file) {
  try {
    for (const excel::Row& row : excel::sheet_rows(file))
      if (row.size() > 16'384) __builtin_trap();
  } catch (const domain::AppError& error) {
    if (error.message() != "Classeur Excel illisible (.xlsx attendu).") __builtin_trap();
  }
}

void sheet_xml(std::string_view xml) {
  ite::zip::Writer out;
  out.add("xl/workbook.xml", R"(<workbook><sheets><sheet name="Suivi FA" r:id="rId1"/></sheets></workbook>)");
  out.add("xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="s.xml"/></Relationships>)");
  out.add("xl/sharedStrings.xml", "<sst><si><t>a</t></si><si><r><t>b</t></r><r><t>c&amp;</t></r></si></sst>");
  out.add("xl/s.xml", xml);
  const std::string file = std::move(out).finish();
  rows_of(file);
  try {
    std::vector<excel::Row> rows = excel::sheet_rows(file);
    if (rows.empty() || rows.size() > 64) return;
    for (excel::Row& row : rows) row.resize(std::min<std::size_t>(row.size(), 40));
    // What the export writes of texts it may hold reads back the same.
    for (excel::Row& row : rows)
      for (std::string& cell : row) {
        std::erase_if(cell, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
        if (cell.find("\xEF\xBF\xBE") != std::string::npos || cell.find("\xEF\xBF\xBF") != std::string::npos) return;
      }
    std::vector<excel::Row> back = excel::sheet_rows(excel::workbook(rows));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i].resize(back[i].size());
      if (back[i] != rows[i] && !rows[i].empty()) __builtin_trap();
    }
  } catch (const domain::AppError&) {
  }
}

void date(std::string_view text) {
  const std::string iso = excel::iso(text);
  if (iso.empty()) return;
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-' || excel::fr(iso).empty()) __builtin_trap();
}

void label(std::string_view text) {
  const std::string normal = excel::normalized(text);
  if (normal.starts_with(' ') || normal.ends_with(' ') || normal.find("  ") != std::string::npos) __builtin_trap();
  if (excel::normalized(normal) != normal) __builtin_trap();
}

void row(std::string_view text) {
  excel::Row cells;
  std::size_t at = 0;
  while (at <= text.size() && cells.size() < 40) {
    const std::size_t end = std::min(text.find('\t', at), text.size());
    cells.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  const excel::ColumnMap columns = excel::column_map(excel::export_rows({}, {}, "x").front());
  const auto fa = excel::from_row(cells, columns, "a", "o", "t");
  if (!fa) return;
  if (fa->number == 0 || fa->origin != "VT") __builtin_trap();
  static const std::string statuses[] = {"a_envoyer", "envoyee", "ar_moe", "cloturee", "annulee"};
  if (std::ranges::find(statuses, fa->status) == std::end(statuses)) __builtin_trap();
  if (fa->acknowledged && !fa->sent) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: rows_of(rest); break;
    case 1: sheet_xml(rest); break;
    case 2: date(rest); break;
    case 3: label(rest); break;
    default: row(rest); break;
  }
  return 0;
}
