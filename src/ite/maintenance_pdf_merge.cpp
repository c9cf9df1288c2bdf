// PDFs joined page after page: each input's pages copied (with everything
// they reach, renumbered) under one new page tree, the first input's catalog
// entries kept, the outlines dropped.
#include "ite/maintenance_pdf.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>

namespace ite::maintenance_pdf {

std::string merge_pdfs(const std::vector<std::string_view>& documents) {
  std::size_t total = 0;
  for (const std::string_view document : documents) total += document.size();
  if (documents.size() > max_merge_parts || total > max_merge_bytes)
    throw domain::AppError::validation("Trop de PDF à assembler : 200 documents et 100 Mo en tout au plus.");
  if (documents.empty()) throw failure("no page tree");
  try {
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
    QPDFWriter writer(merged);
    writer.setOutputMemory();
    writer.setMinimumPDFVersion("1.5");
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(true);
    writer.setDeterministicID(true);
    writer.write();
    std::unique_ptr<Buffer> bytes(writer.getBuffer());
    return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
  } catch (const std::exception& error) {
    throw failure(error.what());
  }
}

}  // namespace ite::maintenance_pdf
