// Any bytes as a release payload: the reader and the check answer a value or
// a refusal, never a crash, and the same answer twice.
#include "knowledge/bundle.hpp"

#include "common/json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string verdict(std::string_view payload) {
  try {
    const knowledge::Checked checked = knowledge::bundle::read_release(payload).validate();
    return checked ? "ok" : "refused: " + std::string(checked.error().text());
  } catch (const common::StrictJsonError& error) {
    return "unread: " + std::string(error.message());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  if (verdict(payload) != verdict(payload)) std::abort();
  return 0;
}
