// A plan drawing the front end rendered, written where the user chose, for
// geo_export: a PDF to a path ending ".pdf" or an SVG to one ending ".svg"
// (exact, lower case), at most 20,000,000 bytes.
//
//   geo::write_export("/home/me/situation-geographique.pdf", pdf);
//
// The file is replaced whole (a temporary file beside it, flushed, renamed
// over the path), so that a failed write leaves an earlier export as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace geo {

inline constexpr std::size_t max_export_bytes = 20'000'000;

/// Validation "Export PDF ou SVG invalide." for another extension, size or
/// content; "Impossible d’écrire l’export." when the file is not whole on disk.
void write_export(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace geo
