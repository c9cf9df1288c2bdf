// The pure helpers of the work sheet scans: the type read from the bytes and
// the names (of a stored scan, of a saved PDF). Built alone into the scan
// fuzz target.
#include "commands/fiches_travail.hpp"

#include "common/text.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace commands::fiches_travail {
namespace {

constexpr std::size_t max_scan_stem_characters = 200;
constexpr std::size_t max_file_name_characters = 150;

// Each control character and each character a file system refuses becomes
// "_", code point by code point; a byte that is no UTF-8 becomes U+FFFD.
std::string replace_unsafe(std::string_view text) {
  std::string cleaned;
  for (std::int32_t at = 0; at < static_cast<std::int32_t>(text.size());) {
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(text.data(), at, static_cast<std::int32_t>(text.size()), c);
    const bool control = (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
    if (control || (c >= 0 && c < 0x80 && std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) !=
                                               std::string_view::npos)) {
      cleaned.push_back('_');
    } else if (c < 0) {
      cleaned += "\uFFFD";
    } else {
      cleaned.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
  }
  return cleaned;
}

// The first `count` code points of valid UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::int32_t end = 0;
  for (std::size_t k = 0; k < count && end < static_cast<std::int32_t>(text.size()); ++k)
    U8_FWD_1(text.data(), end, static_cast<std::int32_t>(text.size()));
  return text.substr(0, static_cast<std::size_t>(end));
}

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
  const std::string cleaned = replace_unsafe(stem);
  std::string result(common::trim_unicode_whitespace(first_characters(cleaned, max_scan_stem_characters)));
  if (result.empty()) result = "Fiche signée";
  return result + "." + std::string(kind.extension);
}

std::string file_name(std::string_view hint) {
  const std::string cleaned = replace_unsafe(hint);
  std::string_view name = common::trim_unicode_whitespace(cleaned);
  while (name.starts_with('.')) name.remove_prefix(1);
  std::string result(first_characters(name, max_file_name_characters));
  if (result.empty()) result = "Fiche de travail";
  std::string tail = result.size() >= 4 ? result.substr(result.size() - 4) : result;
  std::ranges::transform(tail, tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (tail != ".pdf") result += ".pdf";
  return result;
}

}  // namespace commands::fiches_travail
