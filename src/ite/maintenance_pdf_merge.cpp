// merge_pdfs: the bounds of what it reads, checked before anything is
// parsed, and its failures (the joining itself: ite/maintenance_pdf_pages.cpp).
#include "ite/maintenance_pdf.hpp"

#include "ite/maintenance_pdf_pages.hpp"

#include <fmt/format.h>

namespace ite::maintenance_pdf {

// The message spells out both bounds, so it must change with max_merge_parts and max_merge_bytes
// (100 × 1024 × 1024).
domain::AppError too_many_to_merge() {
  return domain::AppError::validation("Trop de PDF à assembler : 200 documents et 100 Mo en tout au plus.");
}

std::string merge_pdfs(const std::vector<std::string_view>& documents) {
  std::size_t total = 0;
  for (const std::string_view document : documents) total += document.size();
  // Reaching a bound exactly is accepted: 200 documents pass, 201 do not.
  if (documents.size() > max_merge_parts || total > max_merge_bytes) throw too_many_to_merge();
  if (documents.empty()) throw failure("no page tree");
  const Limits limits;
  try {
    return join_pages(documents, limits);
  } catch (const TooHeavy& heavy) {
    // The document number counts from 1. The page bound is split at the thousands by a no-break
    // space, the rest padded to three digits: 2050 would read "2 050". Shifting by 20 turns bytes
    // into whole units of 1024 × 1024.
    throw domain::AppError::validation(fmt::format(
        "Le PDF « document {} » est trop lourd à assembler : plus de {} pages ou données décompressées au-delà de "
        "{} Mo ; réduisez-le avant de l’ajouter.",
        heavy.document, fmt::format("{}\u00a0{:03}", limits.pages / 1000, limits.pages % 1000),
        limits.decoded_bytes >> 20));
  } catch (const std::exception& error) {
    throw failure(error.what());
  }
}

}  // namespace ite::maintenance_pdf
