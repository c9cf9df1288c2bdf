// The request PDF's file: the drawn pages written on the embedded template,
// whose only part carried over is its font CorvSans (as F1). The template's
// own page, its trailer's information dictionary and whatever only they
// used are left out; streams are compressed; the header stays PDF 1.3.
#include "ns1/pdf/render.hpp"

#include "domain/app_error.hpp"

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace ns1::pdf {
namespace {

constexpr unsigned char embedded_template[] = {
#include "ns1/request_template_pdf.inc"
};

QPDFObjectHandle template_font(QPDF& pdf) {
  try {
    pdf.processMemoryFile("ns1-a4-6", reinterpret_cast<const char*>(embedded_template), sizeof(embedded_template));
  } catch (const std::exception&) {
    throw domain::AppError::storage("Police PDF locale indisponible");
  }
  const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
  if (pages.empty()) throw domain::AppError::storage("Police PDF absente");
  QPDFObjectHandle first = pages.front();
  QPDFObjectHandle font = first.getKey("/Resources").getKey("/Font").getKey("/CorvSans");
  if (!font.isDictionary()) throw domain::AppError::storage("Police PDF absente");
  return font;
}

QPDFObjectHandle media_box(double width, double height) {
  QPDFObjectHandle box = QPDFObjectHandle::newArray();
  for (const double value : {0.0, 0.0, width, height}) box.appendItem(QPDFObjectHandle::newReal(number(value)));
  return box;
}

}  // namespace

std::string assemble(std::vector<Page> pages, double width, double height, std::int64_t revision) {
  for (std::size_t p = 0; p < pages.size(); ++p)
    text(pages[p], fmt::format("Corvantile Studio | Révision {} | {}/{}", revision, p + 1, pages.size()), 32, 25, 8);

  QPDF pdf;
  const QPDFObjectHandle font = template_font(pdf);
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/F1", font);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  resources = pdf.makeIndirectObject(resources);
  QPDFObjectHandle tree = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  for (const Page& page : pages) {
    QPDFObjectHandle object = QPDFObjectHandle::newDictionary();
    object.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    object.replaceKey("/Parent", tree);
    object.replaceKey("/MediaBox", media_box(width, height));
    object.replaceKey("/Resources", resources);
    object.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content(page)));
    kids.appendItem(pdf.makeIndirectObject(object));
  }
  tree.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
  tree.replaceKey("/Kids", kids);
  tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
  QPDFObjectHandle catalog = QPDFObjectHandle::newDictionary();
  catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
  catalog.replaceKey("/Pages", tree);
  QPDFObjectHandle trailer = pdf.getTrailer();
  trailer.replaceKey("/Root", pdf.makeIndirectObject(catalog));
  trailer.removeKey("/Info");

  try {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setCompressStreams(true);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setDeterministicID(true);
    writer.write();
    const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(written->getBuffer()), written->getSize()};
  } catch (const std::exception&) {
    throw domain::AppError::storage("Génération PDF impossible");
  }
}

}  // namespace ns1::pdf
