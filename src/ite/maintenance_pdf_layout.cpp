/*
 * Turns the embedded JSON table into a map from cell name to field, and holds the header band as
 * constants. Each table entry is checked as it is read, and the first missing key or wrong type
 * throws, so a caller gets a whole layout or none. Header cells are kept apart from that map, so
 * code placing a cell has to consult both.
 */
#include "ite/maintenance_pdf_layout.hpp"

#include "ite/maintenance_pdf.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace ite::maintenance_pdf {
namespace {

constexpr std::string_view embedded_layout =
#include "ite/maintenance_pdf_fields.inc"
    ;

// A missing key throws from at(), a wrong type from the check, whose message names the key.
double number(const nlohmann::json& entry, const char* key) {
  const nlohmann::json& value = entry.at(key);
  if (!value.is_number()) throw std::runtime_error(std::string("layout: ") + key + " is not a number");
  return value.get<double>();
}

bool flag(const nlohmann::json& entry, const char* key) {
  const nlohmann::json& value = entry.at(key);
  if (!value.is_boolean()) throw std::runtime_error(std::string("layout: ") + key + " is not a boolean");
  return value.get<bool>();
}

}  // namespace

std::string_view layout_document() { return embedded_layout; }

Layout read_layout(std::string_view document) {
  const nlohmann::json table = nlohmann::json::parse(document);
  if (!table.is_object()) throw std::runtime_error("layout: not an object");
  Layout layout;
  for (const auto& [cell, entry] : table.items()) {
    // Refuses -1 and 1.0 before the conversion to unsigned; the range itself is not checked.
    if (!entry.at("page").is_number_unsigned()) throw std::runtime_error("layout: page is not an unsigned integer");
    Field field{entry.at("page").get<unsigned>(),
                number(entry, "x"),
                number(entry, "y"),
                number(entry, "oldSize"),
                number(entry, "size"),
                number(entry, "width"),
                number(entry, "maxWidth"),
                flag(entry, "rotate"),
                flag(entry, "center"),
                flag(entry, "middle"),
                flag(entry, "red"),
                std::nullopt};
    // Only "cell" may be absent, and the field then has no rectangle; when present it must convert
    // to four numbers, x0, x1, y0, y1.
    if (const auto box = entry.find("cell"); box != entry.end()) field.cell = box->get<std::array<double, 4>>();
    layout.emplace(cell, field);
  }
  return layout;
}

// Built on the first call and shared afterwards, so references to it stay valid. In a row each x1
// equals the next x0 (135.5 ends I4 and starts R4), from 18.5 to 569; keep both sides equal when
// moving a border.
const std::vector<HeaderRow>& header_rows() {
  static const std::vector<HeaderRow> rows{
      {72, 35,
       {{"I4", "ZONE", 18.5, 135.5, ""},
        {"R4", "VOIE", 135.5, 213, ""},
        {"AE4", "POSTE – CENTRE", 213, 351, ""},
        {"I5", "LIGNE", 351, 569, ""}}},
      {111, 20,
       {{"I9", "LONGUEUR", 18.5, 119, " m"},
        {"X9", "DU KM", 119, 218.5, ""},
        {"AF9", "AU KM", 218.5, 318, ""},
        {"N10", "TYPE D’ÉLECTRIFICATION", 318, 451, ""},
        {"AH10", "FRÉQUENCE", 451, 569, ""}}},
      {134, 20,
       {{"R11", "ÉTALONNAGE IN 3630 – ANNEXE", 18.5, 174.5, ""},
        {"AA11", "PARAGRAPHE", 174.5, 263, ""},
        {"AB11", "TECHNOLOGIE / MONTAGE", 263, 395.5, ""},
        {"O12", "CENTRE OU POSTE ÉMISSION", 395.5, 569, ""}}},
  };
  return rows;
}

bool is_header_cell(std::string_view cell) {
  for (const HeaderRow& row : header_rows())
    for (const HeaderCell& entry : row.cells)
      if (entry.cell == cell) return true;
  return false;
}

}  // namespace ite::maintenance_pdf
