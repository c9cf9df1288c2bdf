// A PDF written by hand from its numbered objects (1 is the catalogue), with
// its cross-reference table and trailer, for the geo tests and benchmarks.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

namespace geo_testing {

inline std::string pdf_of(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (const std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return out;
}

/// One page of `width` × `height` points whose content is `stream`, its
/// font /F1 Helvetica.
inline std::string one_page_pdf(double width, double height, const std::string& stream) {
  return pdf_of({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /Font << /F1 4 0 R >> "
                             ">> /Contents 5 0 R >>",
                             width, height),
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                 fmt::format("<< /Length {} >>\nstream\n{}\nendstream", stream.size(), stream)});
}

}  // namespace geo_testing
