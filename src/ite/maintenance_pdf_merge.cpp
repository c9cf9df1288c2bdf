// merge_pdfs: the bounds of what it reads, checked before anything is
// parsed, and its failures (the joining itself: ite/maintenance_pdf_pages.cpp).
#include "ite/maintenance_pdf.hpp"

#include "ite/maintenance_pdf_pages.hpp"

namespace ite::maintenance_pdf {

std::string merge_pdfs(const std::vector<std::string_view>& documents) {
  std::size_t total = 0;
  for (const std::string_view document : documents) total += document.size();
  if (documents.size() > max_merge_parts || total > max_merge_bytes)
    throw domain::AppError::validation("Trop de PDF à assembler : 200 documents et 100 Mo en tout au plus.");
  if (documents.empty()) throw failure("no page tree");
  try {
    return join_pages(documents);
  } catch (const std::exception& error) {
    throw failure(error.what());
  }
}

}  // namespace ite::maintenance_pdf
