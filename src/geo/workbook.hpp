// The parts of a workbook source that a plan reading needs, for geo_xlsx:
// the XML and relationship parts below "xl/" as text and their pictures in
// Base64, keyed by part name in sorted order. The workbook is a hostile
// archive: its entry count and each kept part's declared size are tested
// before anything is inflated, and no read inflates past what was declared.
//
//   std::map<std::string, std::string> parts = geo::workbook_parts(bytes);
//
// The first failing entry ends the reading with its Validation refusal.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace geo {

/// The bounds of one workbook.
inline constexpr std::size_t max_workbook_entries = 5'000;
inline constexpr std::size_t max_part_bytes = 20'000'000;
inline constexpr std::size_t max_parts_bytes = 80'000'000;

/// Whether the part is kept: longer than 3 bytes, below "xl/", ending
/// (case-sensitively) in ".xml", ".rels", ".png", ".jpeg" or ".jpg".
bool kept_part(std::string_view name);

/// The kept parts of `workbook`, each as UTF-8 text or, for a picture,
/// standard Base64.
std::map<std::string, std::string> workbook_parts(std::string_view workbook);

}  // namespace geo
