// The checks of the NS1 records: the search normalisation shared by
// publication and search, the structural check of an extraction, the
// completeness check a version passes before publication, and the limits of
// a material request.
//
//   ns1::validate_extraction(extraction, pages);  // every import, repair, review
//   ns1::coverage(extraction);                    // before a publication
//   ns1::validate_request(request);               // before a save, preview, export
//   const std::string query = ns1::normalized("N.S.1 Relais");  // "ns1 relais"
#pragma once

#include "ns1/records.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ns1 {

inline constexpr std::size_t max_extraction_rows = 10000;
inline constexpr std::size_t max_extraction_boards = 500;
inline constexpr std::size_t max_notes_bytes = 100000;
inline constexpr std::size_t max_cell_bytes = 20000;
inline constexpr std::size_t cells_per_row = 13;

inline constexpr std::size_t max_request_lines = 1000;
inline constexpr std::uint32_t max_line_quantity = 100000;
inline constexpr std::size_t max_note_bytes = 20000;
inline constexpr std::size_t max_destination_bytes = 500;
inline constexpr std::size_t max_reference_bytes = 200;
inline constexpr std::uint64_t max_column_index = 6;
inline constexpr std::size_t max_encoded_request_bytes = 2000000;

/// Lower-cased (full Unicode), French accents and "n.s1" / "n.s.1" folded,
/// every character neither alphabetic nor numeric made a space, words joined
/// by single spaces.
std::string normalized(std::string_view text);

/// Appends normalized(text) to `out`, `text` serving as room for the work
/// and left changed.
void append_normalized(std::string& out, std::string& text);

/// The structure of an extraction read from a source of `pages` pages:
/// Validation "Import trop volumineux" past its size limits (checked before
/// any row), "Ligne source ou structure invalide" at the first bad row.
void validate_extraction(const Extraction& extraction, std::uint32_t pages);

/// Every announced board read once, whole and without anomaly, and every row
/// qualified: Validation "Rapport de couverture incomplet", "Planches,
/// colonnes ou lignes manquantes" or "Chaque ligne, exclusion et signalement
/// doit être qualifié".
void coverage(const Extraction& extraction);

/// The limits of a request: one Validation message for all of them, or the
/// encoder's "Données invalides".
void validate_request(const Request& request);

}  // namespace ns1
