// Any bytes as the management folder's outside inputs: an OCR service answer
// and the text extract it makes, cut into passages; a search query; a file
// name stored, marked and offered; a file's signature. Passages stay within
// 1800 bytes and, from UTF-8, stay UTF-8; names never keep a separator.
//   build-fuzz/src/fuzz_management_readings -max_total_time=60 ../src/management/fuzz/management_readings
#include "management/readings.hpp"

#include "common/text.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace {

[[noreturn]] void broken() { std::abort(); }

void check_passages(std::string_view text) {
  for (const auto& passage : management::passages(text)) {
    if (passage.text.size() > 1800 || passage.text.empty()) broken();
    if (common::is_utf8(text) && !common::is_utf8(passage.text)) broken();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto answer = management::ocr_answer(text);
    check_passages(answer.extract);
  } catch (const std::invalid_argument&) {
  }
  check_passages(text);
  const auto terms = management::search_terms(text);
  if (terms.size() > 12) broken();
  if (management::match_expression(terms).find("\"\"") != std::string::npos) broken();
  const std::string stored = management::stored_name(text);
  if (stored.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos || !common::is_utf8(stored)) broken();
  if (management::indice_from_name(stored).size() > 3) broken();
  if (common::is_utf8(text) &&
      management::offered_name(text).find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos)
    broken();
  management::signature_matches("pdf", {data, size});
  return 0;
}
