// merge_pdfs of 200 ordinary PDFs of about 500 KB each (a page drawing one
// picture, its data incompressible) against qpdf's own command line merging
// the same files in the same run (qpdf --empty --pages … -- out.pdf, a
// process of its own, timed as a whole). The merge's peak memory is printed
// beside its answer's size.
#include "ite/maintenance_pdf.hpp"
#include "median_reporter.hpp"
#include "testing/peak_memory.hpp"

#include <benchmark/benchmark.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds 200 one-page PDFs once, keeps them both in memory and on disk, and times two merges of
// the same contents. merge_200 passes views of the bytes in memory to merge_pdfs, while
// qpdf_command_200 runs a shell command that names the files. files() owns both copies and the
// command line, and everything else reads from it. main also measures the memory growth of one
// merge, and deletes the folder after the run.
constexpr int documents = 200;
constexpr std::size_t picture_bytes = 490'000;

// The seed decides every byte of the picture, so document k is the same picture in each run.
std::string ordinary_pdf(unsigned seed) {
  std::mt19937 random(seed);
  std::string picture(picture_bytes, '\0');
  for (char& byte : picture) byte = static_cast<char>(random());
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
  // The bytes are random, not a real JPEG: the /DCTDecode name declares them already compressed,
  // and qpdf by default leaves such data as it is.
  image.replaceStreamData(picture, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
  image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(700));
  image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(700));
  QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  resources.getKey("/XObject").replaceKey("/Im0", image);
  page.replaceKey("/Resources", resources);
  // The matrix stretches the picture's unit square to 595 by 842, the whole MediaBox; /Im0 must
  // match the key set in the resources.
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "q 595 0 0 842 0 0 cm /Im0 Do Q"));
  pdf.addPage(pdf.makeIndirectObject(page), false);
  QPDFWriter writer(pdf);
  // The output target has to be chosen before write(), and the buffer can be fetched only after
  // it; the caller then owns that buffer, hence the unique_ptr.
  writer.setOutputMemory();
  writer.write();
  std::unique_ptr<Buffer> bytes(writer.getBuffer());
  return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
}

// bytes[k] and part-k.pdf hold the same document, and command lists the files in that order, so
// both merges take the same input in the same sequence.
struct Files {
  std::vector<std::string> bytes;
  std::filesystem::path folder;
  std::string command;
};

const Files& files() {
  static const Files made = [] {
    Files out;
    out.folder = std::filesystem::temp_directory_path() / ("bench_pdf_merge-" + std::to_string(getpid()));
    std::filesystem::create_directories(out.folder);
    out.command = "qpdf --empty --pages";
    for (int k = 0; k < documents; ++k) {
      out.bytes.push_back(ordinary_pdf(static_cast<unsigned>(k)));
      const std::filesystem::path path = out.folder / ("part-" + std::to_string(k) + ".pdf");
      // The temporary stream closes at the end of the statement, so each file is flushed before
      // qpdf can read it.
      std::ofstream(path, std::ios::binary) << out.bytes.back();
      out.command += " " + path.string();
    }
    out.command += " -- " + (out.folder / "out.pdf").string();
    return out;
  }();
  return made;
}

// The views borrow from the static Files, which lives until the process ends.
std::vector<std::string_view> parts() { return {files().bytes.begin(), files().bytes.end()}; }

void merge_200(benchmark::State& state) {
  const std::vector<std::string_view> documents_read = parts();
  for (auto _ : state) benchmark::DoNotOptimize(ite::maintenance_pdf::merge_pdfs(documents_read));
}

void qpdf_command_200(benchmark::State& state) {
  // system() waits for the child to end, and any non-zero status marks the benchmark as failed
  // instead of timing a broken merge.
  for (auto _ : state)
    if (std::system(files().command.c_str()) != 0) state.SkipWithError("qpdf failed");
}

BENCHMARK(merge_200)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(qpdf_command_200)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::size_t read = 0;
        // This loop also makes files() build the documents before the resident size is read;
        // otherwise their creation would count as the merge's memory.
        for (const std::string& part : files().bytes) read += part.size();
        const std::size_t before = peak::resident();
        peak::reset();
        const std::size_t answer = ite::maintenance_pdf::merge_pdfs(parts()).size();
        // min keeps the unsigned subtraction from wrapping: a peak of 90 with 100 before gives 90
        // - 90 = 0, and a peak of 300 gives 200.
        const std::size_t grown = peak::memory() - std::min(peak::memory(), before);
        std::printf("%d documents, %zu bytes read; answer %zu bytes; merge peak %zu bytes (%.2f x the answer)\n",
                    documents, read, answer, grown, static_cast<double>(grown) / static_cast<double>(answer));
      },
      {{"merge_200", "qpdf_command_200"}});
  std::filesystem::remove_all(files().folder);
}
