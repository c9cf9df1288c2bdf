// Fuzzes the full lower-casing over any bytes, valid UTF-8 or not: what it
// appends after a kept prefix is what ICU's lower-casing of the whole text
// gives.
#include "common/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string expected;
  icu::StringByteSink<std::string> sink(&expected);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) __builtin_trap();
  std::string lowered = "kept";
  common::append_lower_full(lowered, text);
  if (lowered != "kept" + expected) __builtin_trap();
  return 0;
}
