// The content checks and file-name rules of the sheet files: pure text
// work, apart from the commands so that a fuzz target can take them alone.
#include "doors/sheet_file_names.hpp"

#include "common/text.hpp"

#include <algorithm>

namespace doors::sheet_files {
namespace {

// Counted in code points, not bytes, and before the extension: a cut name can reach 154 characters
// with ".pdf".
constexpr std::size_t max_name_characters = 150;

bool renamed_in_file_names(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  return std::u32string_view(U"/\\:*?<>|\"").find(c) != std::u32string_view::npos;
}

bool ends_with_pdf(std::string_view name) {
  const std::string lower = common::to_lower_full(name);
  return lower.ends_with(".pdf");
}

}  // namespace

bool signed_content(std::span<const std::uint8_t> bytes, std::string_view signature, std::size_t max_bytes) {
  // The lower size bound must be tested first: std::equal takes no end for `bytes` and would read
  // past a shorter input.
  return bytes.size() >= signature.size() && bytes.size() <= max_bytes &&
         std::equal(signature.begin(), signature.end(), bytes.begin(),
                    [](char expected, std::uint8_t byte) { return static_cast<std::uint8_t>(expected) == byte; });
}

std::string safe_name(std::string_view text) {
  // Working on code points turns a refused multi-byte character into one "_", not one per byte:
  // "FA n°3/2" gives "FA n°3_2".
  std::u32string characters = common::to_code_points(text);
  for (char32_t& c : characters)
    if (!common::is_alphanumeric(c) && std::u32string_view(U"-_. °").find(c) == std::u32string_view::npos) c = U'_';
  return common::from_code_points(characters);
}

std::string with_pdf_extension(std::string name) {
  if (!ends_with_pdf(name)) name += ".pdf";
  return name;
}

std::string pdf_name(std::string_view text, std::string_view fallback) {
  std::u32string characters = common::to_code_points(text);
  // Replacement precedes trimming, so a trailing tab becomes "_" and is kept, whereas a trailing
  // space is dropped.
  for (char32_t& c : characters)
    if (renamed_in_file_names(c)) c = U'_';
  const std::string mapped = common::from_code_points(characters);
  std::u32string kept = common::to_code_points(common::trim_unicode_whitespace(mapped));
  // For a name of full stops only, such as "...", the search returns npos; the minimum turns that
  // into the full length, everything is erased and the fallback applies.
  kept.erase(0, std::min(kept.find_first_not_of(U'.'), kept.size()));
  if (kept.size() > max_name_characters) kept.resize(max_name_characters);
  return with_pdf_extension(kept.empty() ? std::string(fallback) : common::from_code_points(kept));
}

std::string xlsx_name(std::string_view text) {
  // Reuses the PDF rule for cleaning, cutting and the fallback, then swaps the extension: "Pompe
  // 1" becomes "Pompe 1.pdf", then "Pompe 1.xlsx".
  std::string name = pdf_name(text, maintenance_fallback);
  if (name.ends_with(".pdf")) name.resize(name.size() - 4);
  return name + ".xlsx";
}

}  // namespace doors::sheet_files
