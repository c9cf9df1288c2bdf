// Writes request PDFs for check_pdf.py (src/tests/ns1/outside): portrait and
// landscape, draft and final, of 1, 20, 40 and 1000 lines, into the folder of
// CORVANTILE_NS1_PDF_OUT.
#include "ns1/pdf/render.hpp"
#include "tests/ns1/fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ns1_pdf_outside_test {

// Renders 16 files, one for each mix of two orientations, draft or final, and four line counts,
// and leaves judging them to the outside script; without the folder variable the test is skipped
// before `folder` is used.
TEST(Ns1PdfOutside, WritesRequests) {
  const char* folder = std::getenv("CORVANTILE_NS1_PDF_OUT");
  if (folder == nullptr) GTEST_SKIP() << "run by check_pdf.py";
  for (const bool landscape : {false, true})
    for (const bool draft : {true, false})
      for (const std::size_t lines : {1u, 20u, 40u, 1000u}) {
        ns1::Request request = ns1_testing::request(lines);
        request.landscape = landscape;
        request.revision = 2;
        request.comment = "Prix indicatif 12 € — à confirmer, l’équipe";
        std::vector<ns1::Snapshot> snapshots;
        for (std::size_t i = 0; i < lines; ++i) {
          // One snapshot per request line, in the same order. Versions alternate, so files of 20
          // lines or more trace two catalogue versions and the one-line file just `v-1`.
          snapshots.push_back(ns1_testing::snapshot(i % 2 == 0 ? "v-1" : "v-2"));
          snapshots.back().row.cells[1] = "Relais NS1 " + std::to_string(i);
        }
        const std::string name = fmt::format("{}/{}-{}-{}.pdf", folder, landscape ? "landscape" : "portrait",
                                             draft ? "draft" : "final", lines);
        // Binary mode keeps line ends untranslated, which would otherwise shift the byte offsets a
        // PDF relies on.
        std::ofstream(name, std::ios::binary) << ns1::pdf::render(request, snapshots, draft);
      }
}

}  // namespace ns1_pdf_outside_test
