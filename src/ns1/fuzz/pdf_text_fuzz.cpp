// Fuzzes the request PDF's wrapping and text runs on any bytes read as UTF-8:
// every wrapped line fits the width unless it holds one character, the lines
// keep every character that is not white space, and a text run either writes
// its operations or refuses with Validation and writes nothing.
#include "common/text.hpp"
#include "domain/app_error.hpp"
#include "ns1/pdf/text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

std::size_t visible(std::string_view text) {
  std::size_t count = 0;
  for (const char32_t c : common::to_code_points(text))
    if (!common::contains_unicode_whitespace(common::from_code_points(std::u32string_view(&c, 1)))) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const double max_width = 1 + data[0] * 2.0;
  const double font_size = 1 + data[1] % 24;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::size_t kept = 0;
  for (const std::string& line : ns1::pdf::wrap(text, max_width, font_size)) {
    if (common::to_code_points(line).size() > 1 && ns1::pdf::width(line, font_size) > max_width + 1e-9) __builtin_trap();
    kept += visible(line);
  }
  if (kept != visible(text)) __builtin_trap();
  ns1::pdf::Page page;
  try {
    ns1::pdf::text(page, text, 32, 800, font_size);
    if (!page.starts_with("BT\n/F1 ") || !page.ends_with("> Tj\nET\n")) __builtin_trap();
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation || !page.empty()) __builtin_trap();
  }
  return 0;
}
