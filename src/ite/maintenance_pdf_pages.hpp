// The qpdf side of merge_pdfs (ite/maintenance_pdf_pages.cpp), kept to
// standard C++17 so that every compiler of the project reads qpdf's headers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QPDF;

namespace ite::maintenance_pdf {

/// `pdf` saved to memory as the writers save: filtered streams as they are,
/// the others deflated, a fixed identifier; at least `minimum_version` when given.
std::string saved(QPDF& pdf, const char* minimum_version = nullptr);

/// The documents' pages, in order, under one page tree of a new PDF 1.5 file
/// with the first document's catalog entries but its outlines; a fault
/// throws std::exception.
std::string join_pages(const std::vector<std::string_view>& documents);

}  // namespace ite::maintenance_pdf
