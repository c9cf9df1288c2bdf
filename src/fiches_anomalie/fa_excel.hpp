// The « Suivi FA » follow-up workbook: one sheet of 27 columns, one row per
// anomaly sheet, written by fa_export_excel and read back by
// fa_import_excel. These are its pure parts: the rows of an export and the
// workbook's bytes, the rows read from any .xlsx file, and what a row of a
// site's table gives as a sheet.
//
//   const std::string bytes = workbook(export_rows(stored, taken_over, company));
//   std::vector<Row> rows = sheet_rows(bytes);   // the header, then one row a sheet
//   const ColumnMap columns = column_map(rows.front());
//   std::optional<FicheAnomalie> fa = from_row(rows[1], columns, author, order_number, created_at);
#pragma once

#include "fiches_anomalie/rules.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class AppState;
}

namespace fiches_anomalie::fa_excel {

using fiches_anomalie::FicheAnomalie;

/// The cell texts of one row, by column (column A first).
using Row = std::vector<std::string>;

/// Most bytes of one workbook file the import reads.
inline constexpr std::size_t max_workbook_bytes = 20'971'520;
/// Most bytes one part of the workbook may hold unpacked, and all the parts
/// the import reads: a sheet of 99,999 rows takes some 200 MiB of XML.
inline constexpr std::size_t max_part_bytes = 512u << 20;
inline constexpr std::size_t max_parts_bytes = 640u << 20;

/// "05/03/2024" for a text that is exactly a date "2024-03-05"; the empty
/// text for anything else.
std::string fr(std::string_view text);

/// The header row (column J "Reprise <company>"), then one row of 27 texts
/// for each stored sheet, then for each taken-over one, in the given orders.
std::vector<Row> export_rows(const std::vector<FicheAnomalie>& stored, const std::vector<FicheAnomalie>& taken_over,
                             std::string_view company);

/// The .xlsx file of `rows`: six parts, each deflated and dated
/// 1980-01-01 00:00:00; characters XML 1.0 forbids are left out of the
/// cells. Validation "Export Excel impossible." when it cannot be built.
std::string workbook(const std::vector<Row>& rows);

/// The rows of the sheet named "Suivi FA" (trimmed, ASCII case ignored), or
/// of the first sheet: shared and inline strings, values as written; cells
/// past column XFD and references without letters are left out. Validation
/// "Classeur Excel illisible (.xlsx attendu)." when the file is no package,
/// a part it needs is missing or unreadable, or a part it reads unpacks to
/// more than its bound.
std::vector<Row> sheet_rows(std::string_view file);

/// &lt; &gt; &quot; &apos;, the numeric character references (&#10;,
/// &#233;, &#xE9;) of characters XML admits, then &amp; decoded, in that
/// order; nothing else.
std::string xml_unescape(std::string_view text);

/// A header text as a label: lower-cased, white space runs made one space
/// and trimmed, the French accented letters made plain.
std::string normalized(std::string_view header);

/// Label to column index, from the header row: the first column of each
/// label of the table; every label beginning "reprise" is "reprise velmor".
using ColumnMap = std::map<std::string, std::size_t, std::less<>>;
ColumnMap column_map(const Row& header);

/// The number of one row of a site's table: its "N° FA" cell when it reads
/// as a number from 1; the rows `from_row` makes a sheet of.
std::optional<std::uint32_t> row_number(const Row& row, const ColumnMap& columns);

/// The series of every sheet `from_row` makes (their origin is "VT").
inline constexpr std::string_view row_series = "vt";

/// The sheet of one row of a site's table, created by `author` at
/// `created_at`; none when the row has no usable number.
std::optional<FicheAnomalie> from_row(const Row& row, const ColumnMap& columns, std::string_view author,
                                      std::string_view order_number, std::string_view created_at);

/// The date of a cell as "%Y-%m-%d": day/month/year with four or two year
/// digits, year-month-day, or a spreadsheet serial from 20,000 to 79,999;
/// the empty text otherwise.
std::string iso(std::string_view cell);

/// The command fa_import_excel (also run by the benchmark): {imported,
/// skipped, invalid}.
nlohmann::json import_workbook(shell::AppState& state, std::string project_id, std::string path);

}  // namespace fiches_anomalie::fa_excel
