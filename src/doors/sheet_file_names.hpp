// The content checks and the file-name rules of the sheet files, apart from
// the commands (doors/sheet_files.hpp) that use them.
//
//   doors::sheet_files::pdf_name("../x", doors::sheet_files::cable_fallback);  // "_x.pdf"
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace doors::sheet_files {

inline constexpr std::size_t max_fa_pdf_bytes = 31'457'280;
inline constexpr std::size_t max_maintenance_pdf_bytes = 83'886'080;
inline constexpr std::size_t max_cable_pdf_bytes = 41'943'040;
inline constexpr std::size_t max_workbook_bytes = 41'943'040;

inline constexpr std::string_view pdf_signature = "%PDF-";
inline constexpr std::string_view zip_signature = "PK\x03\x04";

/// Whether `bytes` has from `signature.size()` to `max_bytes` bytes and
/// begins with `signature`.
bool signed_content(std::span<const std::uint8_t> bytes, std::string_view signature, std::size_t max_bytes);

/// The anomaly-sheet character rule: letters, digits (Unicode alphabetic or
/// numeric), "-", "_", ".", space and "°" kept, every other character "_".
std::string safe_name(std::string_view text);

/// `name` with ".pdf" appended unless it ends so in lower case.
std::string with_pdf_extension(std::string name);

/// The file-name rule of the maintenance and cable files: control
/// characters, / \ : * ? < > | and '"' become "_", white space trimmed,
/// leading full stops removed, the first 150 characters kept, `fallback`
/// when nothing is left, then the ".pdf" extension.
std::string pdf_name(std::string_view text, std::string_view fallback);
inline constexpr std::string_view maintenance_fallback = "Fiche de maintenance";
inline constexpr std::string_view cable_fallback = "Fiche câble";
/// The maintenance PDF name without a final ".pdf", then ".xlsx".
std::string xlsx_name(std::string_view text);

}  // namespace doors::sheet_files
