// The NS1 request PDF of 1000 lines whose request encodes to the 2,000,000
// byte cap (each line's note about 1,900 bytes) against qpdf writing a file of
// as many pages, each one text run of as many glyphs as the request's pages
// hold on average, in a Type0 font; and validate_extraction
// of 10,000 rows against decoding the same extraction from its stored text.
#include "median_reporter.hpp"
#include "ns1/checks.hpp"
#include "ns1/pdf/render.hpp"

#include <benchmark/benchmark.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The cell texts number on from row to row, 13 at a time: row 2 holds 26 to 38, so no text repeats
// between rows. Cells, states and raw texts stay parallel.
ns1::Row catalogue_row(std::size_t i) {
  ns1::Row row;
  row.key = "k-" + std::to_string(i);
  row.page = 3;
  row.board = 2;
  row.box = std::array<double, 4>{10, 20, 300, 32};
  for (int c = 0; c < 13; ++c) {
    row.cells.push_back("Relais NS1 " + std::to_string(i * 13 + c));
    row.states.emplace_back("value");
    row.raw.push_back(row.cells.back());
  }
  row.kind = "material";
  row.qualified = true;
  row.family = "relais";
  return row;
}

// The request and the snapshots go together by position: line i is printed from snapshot i. The
// two counts are measured on the PDF rendered from them and give qpdf_pages() its size.
struct Printed {
  ns1::Request request;
  std::vector<ns1::Snapshot> snapshots;
  std::size_t pages = 0;
  std::size_t glyphs_per_page = 0;  // glyph ids written, on average
};

const Printed& printed() {
  // Works in three steps that depend on each other: the lines and snapshots, then notes that fill
  // the request up to its limit, then one rendering to count pages and glyphs.
  static const Printed made = [] {
    Printed out;
    out.request.reference = "NS1-2026-12-19";
    out.request.author = "Anne Martin";
    out.request.columns = {0, 1, 2, 3};
    for (std::size_t i = 0; i < 1000; ++i) {
      ns1::Line line;
      line.row_id = "r-" + std::to_string(i);
      line.quantity = 4;
      out.request.lines.push_back(line);
      ns1::Snapshot snapshot;
      snapshot.row = catalogue_row(i);
      // Half the lines come from each of two versions, so the request mixes its sources.
      snapshot.version = i < 500 ? "v-1" : "v-2";
      snapshot.sha = std::string(64, 'a');
      snapshot.source = {{"number", "IN 2571"}, {"edition", "3"}, {"date", "2024-05-02"}};
      snapshot.policy = {{"external_forbidden", true}};
      out.snapshots.push_back(std::move(snapshot));
    }
    // Measured when all the lines exist but their notes are still empty, so the difference is what
    // the notes may add. The words hold nothing that JSON escapes, so a letter of a note takes one
    // byte of that room.
    const std::size_t room = ns1::max_encoded_request_bytes - ns1::encode(out.request).size();
    const std::string words = "piece de rechange a livrer au poste, ";
    for (std::size_t i = 0; i < out.request.lines.size(); ++i) {
      std::string& note = out.request.lines[i].note;
      // Spreads the room without losing the remainder: 1,900,250 bytes would give 1,901 to the
      // first 250 lines and 1,900 to the other 750.
      const std::size_t length = room / 1000 + (i < room % 1000 ? 1 : 0);
      while (note.size() < length) note += words;
      // The phrase has 37 letters and is added whole, so the note may run over: for 1,900 bytes,
      // 52 copies make 1,924 and the last 24 are cut.
      note.resize(length);
    }
    QPDF read;
    const std::string file = ns1::pdf::render(out.request, out.snapshots, false);
    // qpdf reads from this memory as objects are asked for, without taking a copy, so `file` must
    // stay alive and unchanged while the pages are visited.
    read.processMemoryFile("bench", file.data(), file.size());
    std::size_t hex_digits = 0;
    for (QPDFObjectHandle page : read.getAllPages()) {
      // getStreamData() returns the content with its compression undone, so the text operators can
      // be searched. The view below points into this buffer, which `data` keeps alive for the
      // page.
      const std::shared_ptr<Buffer> data = page.getKey("/Contents").getStreamData();
      const std::string_view content(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
      // Adds up the digits between each pair of angle brackets: <00240024> has its brackets at 0
      // and 9, and 9 - 0 - 1 = 8 digits. This relies on the page contents using those brackets for
      // hexadecimal strings only.
      for (std::size_t open = content.find('<'); open != std::string_view::npos; open = content.find('<', open + 1))
        hex_digits += content.find('>', open) - open - 1;
      ++out.pages;
    }
    // A glyph id takes two bytes, so four digits. The division drops the fraction: 120,000 digits
    // on 10 pages give 3,000 glyphs a page.
    out.glyphs_per_page = hex_digits / 4 / out.pages;
    return out;
  }();
  return made;
}

// qpdf alone: as many pages, each one run of as many glyph ids as the
// request's pages write on average, in a Type0 font.
std::string qpdf_pages(std::size_t pages, std::size_t glyphs) {
  QPDF pdf;
  pdf.emptyPDF();
  // Made an indirect object, as are the resources, so that the pages refer to one copy instead of
  // repeating it.
  QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type0 /BaseFont /CorvSans /Encoding /Identity-H /DescendantFonts [] >>"));
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
  // The handle shares the dictionary it came from, so replacing the key here changes `resources`
  // itself.
  resources.getKey("/Font").replaceKey("/F1", font);
  resources = pdf.makeIndirectObject(resources);
  // Opens one hexadecimal string that the loop fills with a four-digit id per glyph: for 3 glyphs
  // it reads <002400240024>.
  std::string run = "BT /F1 8 Tf 32 25 Td <";
  for (std::size_t i = 0; i < glyphs; ++i) run += "0024";
  run += "> Tj ET\n";
  for (std::size_t p = 0; p < pages; ++p) {
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
    page.replaceKey("/Resources", resources);
    // Each page gets a stream of its own although the text is the same, so qpdf compresses and
    // writes as many streams as there are pages.
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, run));
    pdf.addPage(pdf.makeIndirectObject(page), false);
  }
  QPDFWriter writer(pdf);
  // The output must be chosen before write(), and the buffer can be fetched only after it.
  writer.setOutputMemory();
  writer.setCompressStreams(true);
  writer.write();
  const std::shared_ptr<Buffer> bytes = writer.getBufferSharedPointer();
  return {reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize()};
}

// Holds rows only, with no boards or notes, so both the check and the decoding it is compared with
// are about the rows.
const ns1::Extraction& extraction() {
  static const ns1::Extraction made = [] {
    ns1::Extraction out;
    for (std::size_t i = 0; i < 10000; ++i) out.rows.push_back(catalogue_row(i));
    return out;
  }();
  return made;
}

const std::string& stored_extraction() {
  static const std::string text = ns1::encode(extraction());
  return text;
}

void render_1000_lines(benchmark::State& state) {
  // Uses the same flag as the rendering that was counted in printed(), so the pages and glyphs of
  // the qpdf floor belong to this very output.
  for (auto _ : state) benchmark::DoNotOptimize(ns1::pdf::render(printed().request, printed().snapshots, false));
}

void qpdf_as_many_pages(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qpdf_pages(printed().pages, printed().glyphs_per_page));
}

void validate_10000_rows(benchmark::State& state) {
  for (auto _ : state) ns1::validate_extraction(extraction(), 10);
}

void decode_10000_rows(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ns1::decode<ns1::Extraction>(stored_extraction()));
}

// The pairs in main() use these function names. UseRealTime changes the displayed name but not the
// key under which the median is kept.
BENCHMARK(render_1000_lines)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(qpdf_as_many_pages)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(validate_10000_rows)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(decode_10000_rows)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        // Taking these figures builds the request, its first rendering and the encoded extraction
        // before a benchmark starts, so none of that is timed. The encoded size also shows how
        // close the request comes to the limit.
        std::printf("request of %zu lines, %zu encoded bytes, %zu pages of %zu glyphs on average; extraction of %zu rows, "
                    "%zu bytes\n",
                    printed().request.lines.size(), ns1::encode(printed().request).size(), printed().pages,
                    printed().glyphs_per_page,
                    extraction().rows.size(), stored_extraction().size());
      },
      {{"render_1000_lines", "qpdf_as_many_pages"}, {"validate_10000_rows", "decode_10000_rows"}});
}
