// The request PDF's file: the drawn pages written on the embedded template,
// whose only part carried over is its font CorvSans (as F1). The template's
// own page, its trailer's information dictionary and whatever only they
// used are left out (the file is named anew: its title, the program as
// creator); streams are compressed; the header stays PDF 1.3.
// The pages' content streams are compressed here, on a few threads when
// there are many, exactly as qpdf's writer would (zlib at its default
// level), and written by qpdf as they are.
#include "ns1/pdf/render.hpp"

#include "domain/app_error.hpp"
#include "platform/pdf_information.hpp"

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <thread>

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

domain::AppError generation_failed() { return domain::AppError::storage("Génération PDF impossible"); }

// `content` compressed as one zlib stream; empty when zlib fails.
std::string deflated(const std::string& content) {
  z_stream stream{};
  if (content.size() > std::numeric_limits<uInt>::max() || deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));  // zlib only reads it
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::string();
}

// Pages a thread takes at least: fewer do not repay starting it.
constexpr std::size_t pages_per_thread = 16;

// Each page's content stream compressed, pages shared among the threads; a
// thread's exception (memory) is thrown again here.
std::vector<std::string> deflated_pages(const std::vector<Page>& pages) {
  std::vector<std::string> out(pages.size());
  std::vector<std::exception_ptr> failures(pages.size());
  std::atomic<std::size_t> next{0};
  const auto compress = [&] {
    for (std::size_t p = next++; p < pages.size(); p = next++) try {
        out[p] = deflated(pages[p]);
      } catch (...) {
        failures[p] = std::current_exception();
      }
  };
  const std::size_t threads_at_most = std::min<std::size_t>(std::thread::hardware_concurrency(), 4);
  {
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads_at_most && t * pages_per_thread < pages.size(); ++t) helpers.emplace_back(compress);
    compress();
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  if (std::ranges::any_of(out, &std::string::empty)) throw generation_failed();
  return out;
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
  for (const std::string& content : deflated_pages(pages)) {
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
    stream.replaceStreamData(content, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    QPDFObjectHandle object = QPDFObjectHandle::newDictionary();
    object.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    object.replaceKey("/Parent", tree);
    object.replaceKey("/MediaBox", media_box(width, height));
    object.replaceKey("/Resources", resources);
    object.replaceKey("/Contents", stream);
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
  platform::name_pdf(pdf, fmt::format("Demande de matériel NS1 · indice {}", revision));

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
    throw generation_failed();
  }
}

}  // namespace ns1::pdf
