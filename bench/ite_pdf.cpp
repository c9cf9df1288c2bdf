// The ITE maintenance PDF writer and the PDF merging against their baselines,
// medians of repeated, interleaved runs in the same process:
//   render_20_readings: render_items of the reference zone with 20 further
//     readings and a logo, against template_roundtrip: the template loaded
//     and saved again by libqpdf alone, which every render does at least.
//   merge_100: merge_pdfs of 100 two-page sheets, against page_helper_100:
//     libqpdf's page helper copying the same pages into a new document,
//     saved with the same settings.
#include "ite/maintenance_pdf.hpp"
#include "ite/maintenance_pdf_pages.hpp"
#include "median_reporter.hpp"
#include "tests/ite/reference_zone.hpp"

#include <benchmark/benchmark.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstdio>
#include <memory>
#include <string>

namespace {

void template_roundtrip(benchmark::State& state) {
  const std::string_view form = ite::maintenance_pdf::template_document();
  for (auto _ : state) {
    QPDF pdf;
    pdf.processMemoryFile("template", form.data(), form.size());
    benchmark::DoNotOptimize(ite::maintenance_pdf::saved(pdf));
  }
}

void render_20_readings(benchmark::State& state) {
  const ite::Inputs zone = ite_testing::reference_zone();
  std::vector<ite::Inputs> readings;
  for (int k = 0; k < 20; ++k)
    readings.push_back({{"measured_u1", std::to_string(10 + k)}, {"measured_u2", "4,2"}, {"visaAgent", "BN"},
                        {"entryDate", "2026-03-05"}});
  std::vector<std::uint8_t> jpeg(40'000, 0x55);
  jpeg[0] = 0xff, jpeg[1] = 0xd8, jpeg[2] = 0xff;  // copied as it is: only its signature is read
  const ite::maintenance::IteLogo logo{std::move(jpeg), 600, 200};
  const ite::maintenance_pdf::Zone item{zone, ite::calculate(zone), readings};
  for (auto _ : state) benchmark::DoNotOptimize(ite::maintenance_pdf::render_items({item}, logo));
}

const std::string& sheet() {
  static const std::string bytes = [] {
    const ite::Inputs zone = ite_testing::reference_zone();
    return ite::maintenance_pdf::render_collection({{zone, ite::calculate(zone)}});
  }();
  return bytes;
}

void merge_100(benchmark::State& state) {
  const std::vector<std::string_view> parts(100, sheet());
  for (auto _ : state) benchmark::DoNotOptimize(ite::maintenance_pdf::merge_pdfs(parts));
}

void page_helper_100(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::unique_ptr<QPDF>> inputs;
    QPDF merged;
    merged.emptyPDF();
    QPDFPageDocumentHelper pages(merged);
    for (int k = 0; k < 100; ++k) {
      auto& input = inputs.emplace_back(std::make_unique<QPDF>());
      input->processMemoryFile("sheet", sheet().data(), sheet().size());
      for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*input).getAllPages()) pages.addPage(page, false);
    }
    benchmark::DoNotOptimize(ite::maintenance_pdf::saved(merged));
  }
}

BENCHMARK(template_roundtrip)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(render_20_readings)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(page_helper_100)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(merge_100)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("template: %zu bytes; one sheet: %zu bytes\n", ite::maintenance_pdf::template_document().size(),
                    sheet().size());
      },
      {{"render_20_readings", "template_roundtrip"}, {"merge_100", "page_helper_100"}});
}
