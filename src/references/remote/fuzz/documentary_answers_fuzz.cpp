// Fuzzes the reading of a ranged object answer: any status, Content-Range
// value, offset and size either continue, start over or are refused with a
// Validation error.
#include "domain/app_error.hpp"
#include "references/remote/ranged_answer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t head = sizeof(std::int32_t) + 2 * sizeof(std::uint64_t) + 1;
  if (size < head) return 0;
  std::int32_t status = 0;
  std::uint64_t offset = 0, length = 0;
  std::memcpy(&status, data, sizeof status);
  std::memcpy(&offset, data + sizeof status, sizeof offset);
  std::memcpy(&length, data + sizeof status + sizeof offset, sizeof length);
  const bool present = (data[head - 1] & 1) != 0;
  const std::string_view header(reinterpret_cast<const char*>(data + head), size - head);
  try {
    references::remote::transfer::resume(status % 1000, present ? std::optional(header) : std::nullopt, offset, length);
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation) __builtin_trap();
  }
  return 0;
}
