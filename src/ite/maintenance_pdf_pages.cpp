// PDFs joined page after page: each input's pages copied (with everything
// they reach, renumbered) under one new page tree, the first input's catalog
// entries kept, the outlines dropped.
//
// qpdf reads without bounds of its own: each input is held to its limits as
// it is read (the declared objects as soon as its cross-reference table is
// read, its object streams inflated through a counter that stops, its page
// tree walked with a count; the objects a file declares even before qpdf
// reads its table), and the whole joining runs under a memory
// budget, which stops qpdf where an input's objects cost more than the
// answer can need (a page naming a million objects).
#include "ite/maintenance_pdf_pages.hpp"

#include "memory/heap.hpp"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>
#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string_view>

namespace ite::maintenance_pdf {
namespace {

// The written file, appended to a string reserved by the caller.
class StringSink : public Pipeline {
 public:
  explicit StringSink(std::string& out) : Pipeline("output", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t length) override {
    out_.append(reinterpret_cast<const char*>(data), length);
  }
  void finish() override {}

 private:
  std::string& out_;
};

// Counts what a stream inflates to and stops the inflating past `budget`.
class DecodedCounter : public Pipeline {
 public:
  explicit DecodedCounter(std::size_t& left) : Pipeline("decoded", nullptr), left_(left) {}
  void write(unsigned char const*, size_t length) override {
    if (length > left_) {
      left_ = 0;
      over = true;
      throw std::length_error("decoded data past its bound");
    }
    left_ -= length;
  }
  void finish() override {}
  bool over = false;

 private:
  std::size_t& left_;
};

std::string write_to_string(QPDF& pdf, const char* minimum_version, std::size_t expected_size) {
  std::string out;
  out.reserve(expected_size);
  StringSink sink(out);
  QPDFWriter writer(pdf);
  writer.setOutputPipeline(&sink);
  if (minimum_version) writer.setMinimumPDFVersion(minimum_version);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setCompressStreams(true);
  writer.setDeterministicID(true);
  writer.write();
  return out;
}

// Whether the object streams that `table` names inflate to at most `limits.decoded_bytes` in all.
bool object_streams_within(QPDF& input, const std::map<QPDFObjGen, QPDFXRefEntry>& table, const Limits& limits) {
  std::set<int> streams;
  for (const auto& [object, entry] : table)
    if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
  std::size_t left = limits.decoded_bytes;
  for (const int number : streams) {
    QPDFObjectHandle stream = input.getObjectByID(number, 0);
    if (!stream.isStream()) continue;
    DecodedCounter counter(left);
    stream.pipeStreamData(&counter, 0, qpdf_dl_generalized, true);
    if (counter.over) return false;
  }
  return true;
}

// Counts the leaves of the page tree under `node`, stopping past `left`
// (a node seen twice is a loop, left to qpdf's own repair).
bool pages_within(QPDFObjectHandle node, std::size_t& left, std::set<QPDFObjGen>& seen, int depth) {
  if (depth > 64) return true;
  if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return true;
  QPDFObjectHandle kids = node.isDictionary() ? node.getKey("/Kids") : QPDFObjectHandle::newNull();
  if (!kids.isArray()) {
    if (left == 0) return false;
    --left;
    return true;
  }
  const int count = kids.getArrayNItems();
  for (int k = 0; k < count; ++k)
    if (!pages_within(kids.getArrayItem(k), left, seen, depth + 1)) return false;
  return true;
}

bool within_limits(QPDF& input, const Limits& limits) {
  const std::map<QPDFObjGen, QPDFXRefEntry> table = input.getXRefTable();
  if (table.size() > limits.objects) return false;
  if (!object_streams_within(input, table, limits)) return false;
  std::size_t left = limits.pages;
  std::set<QPDFObjGen> seen;
  return pages_within(input.getRoot().getKey("/Pages"), left, seen, 0);
}

// The leading integer of `text` after white space; -1 when there is none.
long long leading_integer(std::string_view text) {
  std::size_t at = text.find_first_not_of(" \t\r\n\f");
  if (at == std::string_view::npos || text[at] < '0' || text[at] > '9') return -1;
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && value < (1LL << 40); ++at)
    value = value * 10 + (text[at] - '0');
  return value;
}

// The object count (/Size) that the last trailer or cross-reference stream
// of `document` declares, found from "startxref" without qpdf, so that a file
// declaring millions of objects is refused before qpdf makes room for their
// table; -1 when it is not found there (qpdf and the budget then judge).
long long declared_objects(std::string_view document) {
  constexpr std::size_t window = 4096;
  const std::size_t start = document.rfind("startxref");
  if (start == std::string_view::npos) return -1;
  const long long offset = leading_integer(document.substr(start + 9));
  // A cross-reference stream holds /Size in its dictionary at the offset;
  // a table's trailer comes just before "startxref".
  std::vector<std::string_view> places;
  if (offset >= 0 && static_cast<std::size_t>(offset) < start)
    places.push_back(document.substr(static_cast<std::size_t>(offset), window));
  places.push_back(document.substr(start > window ? start - window : 0, std::min(start, window)));
  for (const std::string_view place : places) {
    const std::size_t key = place.find("/Size");
    if (key != std::string_view::npos) return leading_integer(place.substr(key + 5));
  }
  return -1;
}

// The position, from 1, of the largest document.
std::size_t largest(const std::vector<std::string_view>& documents) {
  std::size_t found = 0;
  for (std::size_t k = 1; k < documents.size(); ++k)
    if (documents[k].size() > documents[found].size()) found = k;
  return found + 1;
}

}  // namespace

std::string saved(QPDF& pdf, const char* minimum_version) { return write_to_string(pdf, minimum_version, 0); }

std::string join_pages(const std::vector<std::string_view>& documents, const Limits& limits) {
  if (documents.empty()) throw std::runtime_error("no page tree");
  std::size_t read_bytes = 0;
  for (const std::string_view document : documents) read_bytes += document.size();
  std::size_t current = 0;  // the document being read, from 1; 0 once all are read
  std::string out;
  {
    memory::Budget budget(read_bytes + limits.working_bytes);
    try {
      // The inputs are read until the result is written: copied streams take their data from them.
      std::vector<std::unique_ptr<QPDF>> inputs;
      QPDF merged;
      merged.emptyPDF();
      for (std::size_t k = 0; k < documents.size(); ++k) {
        current = k + 1;
        // Object 0 is the free list's head.
        if (declared_objects(documents[k]) > static_cast<long long>(limits.objects) + 1) throw TooHeavy{current};
        auto& input = inputs.emplace_back(std::make_unique<QPDF>());
        input->setSuppressWarnings(true);
        const std::string name = "part " + std::to_string(k + 1);
        input->processMemoryFile(name.c_str(), documents[k].data(), documents[k].size());
        if (!within_limits(*input, limits)) throw TooHeavy{current};
        // A page tree's MediaBox, Resources, Rotate and CropBox are the pages' own before they change trees.
        input->pushInheritedAttributesToPage();
        for (QPDFObjectHandle page : input->getAllPages()) {
          if (!page.isDictionary()) throw std::runtime_error(name + ": a page is not a dictionary");
          merged.addPage(page, false);
        }
      }
      current = 0;
      QPDFObjectHandle first = inputs.front()->getRoot();
      if (!first.isDictionary()) throw std::runtime_error("the first catalog is not a dictionary");
      QPDFObjectHandle root = merged.getRoot();
      for (const std::string& key : first.getKeys()) {
        if (key == "/Pages" || key == "/Outlines" || key == "/Type") continue;
        QPDFObjectHandle value = first.getKey(key);
        if (!value.isIndirect()) value = inputs.front()->makeIndirectObject(value);
        root.replaceKey(key, merged.copyForeignObject(value));
      }
      // The joined document is named as its first part: its title, its creator.
      if (QPDFObjectHandle information = inputs.front()->getTrailer().getKey("/Info"); information.isDictionary()) {
        if (!information.isIndirect()) information = inputs.front()->makeIndirectObject(information);
        merged.getTrailer().replaceKey("/Info", merged.copyForeignObject(information));
      }
      out = write_to_string(merged, "1.5", read_bytes + (std::size_t{1} << 16));
    } catch (const std::exception&) {
      if (!budget.exceeded()) throw;
    }
    // qpdf may have swallowed the refusal of an allocation and gone on.
    if (budget.exceeded()) throw TooHeavy{current == 0 ? largest(documents) : current};
  }
  return out;
}

}  // namespace ite::maintenance_pdf
