// The information dictionary of the PDFs the program writes through qpdf:
// the document's own title and the program as its creator, as viewers show
// them in their title bar and pdfinfo reads them. For the code that links
// qpdf (ite/, ns1/).
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>

namespace platform {

inline constexpr const char* pdf_creator = "Corvantile Studio";

/// Gives `pdf` a new information dictionary: `title` and the program as creator.
inline void name_pdf(QPDF& pdf, const std::string& title) {
  QPDFObjectHandle information = QPDFObjectHandle::newDictionary();
  information.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
  information.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(pdf_creator));
  pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(information));
}

}  // namespace platform
