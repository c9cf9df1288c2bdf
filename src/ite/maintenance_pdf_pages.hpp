// The qpdf side of merge_pdfs (ite/maintenance_pdf_pages.cpp), kept to
// standard C++17 so that every compiler of the project reads qpdf's headers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ite::maintenance_pdf {

/// The documents' pages, in order, under one page tree of a new PDF 1.5 file
/// with the first document's catalog entries but its outlines; a fault
/// throws std::exception.
std::string join_pages(const std::vector<std::string_view>& documents);

}  // namespace ite::maintenance_pdf
