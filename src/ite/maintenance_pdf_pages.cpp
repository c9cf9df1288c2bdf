// PDFs joined page after page: each input's pages copied (with everything
// they reach, renumbered) under one new page tree, the first input's catalog
// entries kept, the outlines dropped.
#include "ite/maintenance_pdf_pages.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <stdexcept>

namespace ite::maintenance_pdf {

std::string saved(QPDF& pdf, const char* minimum_version) {
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  if (minimum_version) writer.setMinimumPDFVersion(minimum_version);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setCompressStreams(true);
  writer.setDeterministicID(true);
  writer.write();
  std::unique_ptr<Buffer> bytes(writer.getBuffer());
  return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
}

std::string join_pages(const std::vector<std::string_view>& documents) {
  if (documents.empty()) throw std::runtime_error("no page tree");
  // The inputs are read until the result is written: copied streams take their data from them.
  std::vector<std::unique_ptr<QPDF>> inputs;
  QPDF merged;
  merged.emptyPDF();
  for (std::size_t k = 0; k < documents.size(); ++k) {
    auto& input = inputs.emplace_back(std::make_unique<QPDF>());
    input->setSuppressWarnings(true);
    const std::string name = "part " + std::to_string(k + 1);
    input->processMemoryFile(name.c_str(), documents[k].data(), documents[k].size());
    // A page tree's MediaBox, Resources, Rotate and CropBox are the pages' own before they change trees.
    input->pushInheritedAttributesToPage();
    for (QPDFObjectHandle page : input->getAllPages()) {
      if (!page.isDictionary()) throw std::runtime_error(name + ": a page is not a dictionary");
      merged.addPage(page, false);
    }
  }
  QPDFObjectHandle first = inputs.front()->getRoot();
  if (!first.isDictionary()) throw std::runtime_error("the first catalog is not a dictionary");
  QPDFObjectHandle root = merged.getRoot();
  for (const std::string& key : first.getKeys()) {
    if (key == "/Pages" || key == "/Outlines" || key == "/Type") continue;
    QPDFObjectHandle value = first.getKey(key);
    if (!value.isIndirect()) value = inputs.front()->makeIndirectObject(value);
    root.replaceKey(key, merged.copyForeignObject(value));
  }
  return saved(merged, "1.5");
}

}  // namespace ite::maintenance_pdf
