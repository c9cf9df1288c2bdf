// The PDF acceptance check on small files written here: the header, the
// page tree and damage. Encrypted files are made by qpdf in the outside
// check (outside/check_pdfs.py).
#include "reference_protocol/pdf.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pdf_test {

using reference_protocol::pdf::validate_pdf;

// A PDF of the given objects (numbered from 1, the first the catalogue) with
// an exact cross-reference table.
std::string pdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    (out += std::to_string(i + 1)) += " 0 obj\n";
    (out += objects[i]) += "\nendobj\n";
  }
  const std::size_t xref = out.size();
  ((out += "xref\n0 ") += std::to_string(objects.size() + 1)) += "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  ((out += "trailer\n<< /Size ") += std::to_string(objects.size() + 1)) += " /Root 1 0 R >>\nstartxref\n";
  (out += std::to_string(xref)) += "\n%%EOF\n";
  return out;
}

// A catalogue, its page tree of `count` pages under one node, and the pages.
std::string pages(std::size_t count) {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (std::size_t i = 0; i < count; ++i) (kids += std::to_string(i + 3)) += " 0 R ";
  std::string tree = "<< /Type /Pages /Kids [";
  ((tree += kids) += "] /Count ") += std::to_string(count);
  objects.push_back(tree + " >>");
  for (std::size_t i = 0; i < count; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  return pdf(objects);
}

std::string answer(std::string_view bytes) {
  const auto result = validate_pdf(bytes);
  return result ? std::to_string(*result) : std::string(result.error().message);
}

TEST(ValidatePdf, RefusesAnythingThatDoesNotStartWithTheHeader) {
  const std::string good = pages(1);
  for (const std::string& bytes : {std::string(), std::string("%PDF"), std::string("%PDF 1.4\n"), "\xef\xbb\xbf" + good,
                                   " " + good, "\n" + good, std::string(1, '\0') + good, std::string("%pdf-") + good.substr(5)})
    EXPECT_EQ(answer(bytes), "Ce fichier n’est pas un PDF.") << bytes.substr(0, 8);
  EXPECT_EQ(answer("%PDF-"), "PDF corrompu ou protégé : import refusé.");
  EXPECT_EQ(answer(good), "1");
}

TEST(ValidatePdf, CountsThePagesOfThePageTree) {
  EXPECT_EQ(answer(pages(3)), "3");
  EXPECT_EQ(answer(pages(10'000)), "10000");
  EXPECT_EQ(answer(pages(10'001)), "Nombre de pages PDF invalide.");
  EXPECT_EQ(answer(pages(0)), "Nombre de pages PDF invalide.");
  // Pages below an intermediate node count too.
  EXPECT_EQ(answer(pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
                        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>",
                        "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 10 10] >>",
                        "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 10 10] >>"})),
            "3");
}

TEST(ValidatePdf, RefusesWhatTheReaderCannotRepair) {
  const std::string good = pages(2);
  EXPECT_EQ(answer(good.substr(0, good.size() / 2)), "PDF corrompu ou protégé : import refusé.");
  EXPECT_EQ(answer("%PDF-1.4\n" + std::string(2000, '\x01')), "PDF corrompu ou protégé : import refusé.");
  // A wrong cross-reference offset is repaired by the reader.
  const std::size_t offset = good.rfind("startxref\n") + 10;
  std::string moved = good.substr(0, offset);
  (moved += "5") += good.substr(good.find('\n', offset));
  EXPECT_EQ(answer(moved), "2");
}

}  // namespace pdf_test
