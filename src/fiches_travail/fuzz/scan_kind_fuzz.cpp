// Fuzzes the type detection and the name cleaning of work sheet scans and of
// the saved PDF on any bytes: a recognised type has its signature, and every
// name keeps its extension, has no NUL, slash or backslash, and stays valid
// UTF-8 for the record check.
#include "fiches_travail/fiches_travail.hpp"

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

bool valid_utf8(std::string_view text) {
  for (std::int32_t at = 0; at < static_cast<std::int32_t>(text.size());) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, static_cast<std::int32_t>(text.size()), c);
    if (c < 0) return false;
  }
  return true;
}

bool safe(std::string_view name) {
  return !name.empty() && name.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos &&
         valid_utf8(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto kind = fiches_travail::scan_kind(bytes);
  if (kind && !bytes.starts_with("%PDF-") && !bytes.starts_with("\x89PNG\r\n\x1a\n") &&
      !bytes.starts_with("\xff\xd8\xff"))
    __builtin_trap();
  const fiches_travail::ScanKind png{"png", "image/png"};
  const std::string name = fiches_travail::scan_name(bytes, kind.value_or(png));
  if (!safe(name) || !name.ends_with("." + std::string(kind.value_or(png).extension))) __builtin_trap();
  const std::string file = fiches_travail::file_name(bytes);
  if (!safe(file) || file.starts_with('.')) __builtin_trap();
  return 0;
}
