// The qpdf side of merge_pdfs (ite/maintenance_pdf_pages.cpp), kept to
// standard C++17 so that every compiler of the project reads qpdf's headers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class QPDF;

namespace ite::maintenance_pdf {

/// `pdf` saved to memory as the writers save: filtered streams as they are,
/// the others deflated, a fixed identifier; at least `minimum_version` when given.
std::string saved(QPDF& pdf, const char* minimum_version = nullptr);

/// What one document given to join_pages may hold: its pages, the objects
/// its cross-reference table declares, the bytes its object streams inflate
/// to; and the memory the whole joining may take beyond what it reads (the
/// answer's room).
struct Limits {
  std::size_t pages = 2'000;
  std::size_t objects = 200'000;
  std::size_t decoded_bytes = std::size_t{4} << 20;
  std::size_t working_bytes = std::size_t{40} << 20;
};

/// The document (its position from 1) that join_pages found past its limits.
struct TooHeavy {
  std::size_t document;
};

/// The documents' pages, in order, under one page tree of a new PDF 1.5 file
/// with the first document's catalog entries but its outlines; a document
/// past `limits` throws TooHeavy, checked as it is read, before its pages
/// are copied; another fault throws std::exception.
std::string join_pages(const std::vector<std::string_view>& documents, const Limits& limits = {});

}  // namespace ite::maintenance_pdf
