// Fuzzes the PNG check of company logos: any bytes either pass or are
// refused with one of its Validation errors, within its size and memory
// bounds.
#include "projects/png_check.hpp"
#include "domain/app_error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    projects::validate_png(std::span<const std::uint8_t>(data, size));
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation) __builtin_trap();
  }
  return 0;
}
