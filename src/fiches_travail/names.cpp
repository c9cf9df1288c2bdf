// The pure helpers of the work sheet scans: the type read from the bytes and
// the names (of a stored scan, of a saved PDF). Built alone into the scan
// fuzz target.
#include "fiches_travail/fiches_travail.hpp"

#include "doors/file_names.hpp"

#include "common/text.hpp"

#include <array>
#include <cstdint>

namespace fiches_travail {
namespace {

constexpr std::size_t max_scan_stem_characters = 200;

}  // namespace

std::optional<ScanKind> scan_kind(std::string_view bytes) {
  struct Signature {
    std::string_view leading;
    ScanKind kind;
  };
  static constexpr std::array<Signature, 3> signatures = {{
      {"%PDF-", {"pdf", "application/pdf"}},
      {"\x89PNG\r\n\x1a\n", {"png", "image/png"}},
      {"\xff\xd8\xff", {"jpg", "image/jpeg"}},
  }};
  for (const Signature& signature : signatures)
    if (bytes.starts_with(signature.leading)) return signature.kind;
  return std::nullopt;
}

std::string scan_name(std::string_view name, const ScanKind& kind) {
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string cleaned = doors::file_names::replace_unsafe(stem);
  std::string result(common::trim_unicode_whitespace(doors::file_names::first_characters(cleaned, max_scan_stem_characters)));
  if (result.empty()) result = "Fiche signée";
  return result + "." + std::string(kind.extension);
}

std::string file_name(std::string_view hint) { return doors::file_names::pdf_file_name(hint, "Fiche de travail"); }

}  // namespace fiches_travail
