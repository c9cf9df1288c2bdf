// Fuzzes the suggested name of an exported notebook file on any bytes: never
// a separator, a NUL or a control character, valid UTF-8, at most 255 bytes,
// and always the asked extension.
#include "doors/file_names.hpp"

#include <unicode/utf8.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

bool valid_utf8(std::string_view text) {
  for (std::int32_t at = 0; at < static_cast<std::int32_t>(text.size());) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, static_cast<std::int32_t>(text.size()), c);
    if (c < 0x20) return false;
  }
  return true;
}

bool ends_with(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  for (std::size_t k = 0; k < ending.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - ending.size() + k])) != ending[k]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view hint(reinterpret_cast<const char*>(data), size);
  for (const std::string_view extension : {"pdf", "xlsx"}) {
    const std::string name = doors::file_names::export_file_name(hint, extension);
    if (name.find_first_of(std::string_view("\0/\\", 3)) != std::string::npos || !valid_utf8(name) ||
        name.size() > 255 || !ends_with(name, "." + std::string(extension)))
      __builtin_trap();
  }
  return 0;
}
