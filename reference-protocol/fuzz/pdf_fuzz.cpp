// The PDF acceptance check on any bytes: a page count from 1 to 10,000 or one
// of its refusal texts, never a crash.
#include "reference_protocol/pdf.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pages = reference_protocol::pdf::validate_pdf({reinterpret_cast<const char*>(data), size});
  if (pages ? *pages == 0 || *pages > 10'000 : pages.error().message.empty()) std::abort();
  return 0;
}
