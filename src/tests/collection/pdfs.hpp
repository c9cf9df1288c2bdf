// Small PDFs made with qpdf for the collection reading's tests.
#pragma once

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace collection_testing {

// The order is fixed by qpdf: the output is chosen first, then the options are set, and the bytes
// exist only after write(). An empty configure tests as false and is skipped.
inline std::vector<std::uint8_t> written(QPDF& pdf, const std::function<void(QPDFWriter&)>& configure = {}) {
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  if (configure) configure(writer);
  writer.write();
  // getBuffer() hands the buffer over to the caller, so it is owned here and freed on return,
  // after its bytes were copied into the vector.
  const std::unique_ptr<Buffer> buffer(writer.getBuffer());
  return {buffer->getBuffer(), buffer->getBuffer() + buffer->getSize()};
}

// A PDF whose page tree root holds `root_entries` and whose pages are the
// given dictionaries, each with a one-line content stream.
inline std::vector<std::uint8_t> make_pdf(const std::vector<std::string>& pages, const std::string& root_entries = "",
                                   const std::function<void(QPDFWriter&)>& configure = {}) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
  // Empty root_entries give an empty dictionary, and the loop below then adds nothing.
  QPDFObjectHandle extra = QPDFObjectHandle::parse("<< " + root_entries + " >>");
  // Entries on the root of the page tree, such as a /MediaBox, are inherited by pages that lack
  // their own. /Kids and /Count are set later and replace the same keys given here.
  for (const std::string& key : extra.getKeys()) tree.replaceKey(key, extra.getKey(key));
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  for (const std::string& entries : pages) {
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page " + entries + " >>");
    page.replaceKey("/Parent", tree);
    // A stream must be an indirect object in a PDF, and newStream registers it with this document.
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "0 0 m 10 10 l S"));
    kids.appendItem(pdf.makeIndirectObject(page));
  }
  tree.replaceKey("/Kids", kids);
  tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
  pdf.getRoot().replaceKey("/Outlines", pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>")));
  pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (x) >>")));
  // The page tree was changed by hand, so qpdf has to rebuild its own list of pages before the
  // file is written.
  pdf.updateAllPagesCache();
  return written(pdf, configure);
}

}  // namespace collection_testing
