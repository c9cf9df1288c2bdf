// Fuzzes the PDF merging: the input is cut at each "%%PART\n" into the
// documents to join. merge_pdfs either refuses with an AppError or answers a
// PDF 1.5 file.
#include "domain/app_error.hpp"
#include "ite/maintenance_pdf.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view separator = "%%PART\n";
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const auto next = input.find(separator, at);
    parts.push_back(input.substr(at, next == std::string_view::npos ? next : next - at));
    if (next == std::string_view::npos) break;
    at = next + separator.size();
  }
  try {
    const std::string merged = ite::maintenance_pdf::merge_pdfs(parts);
    if (!merged.starts_with("%PDF-1.5")) std::abort();
  } catch (const domain::AppError&) {
  }
  return 0;
}
