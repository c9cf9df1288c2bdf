// Fuzzes what the documentary service's answers make of a download or a
// refusal. The input: a 32-bit status, two 64-bit counts (offset and size),
// a flag byte, then the text. Flag bit 0 clear: the Content-Range is absent;
// bit 1 set: the text is the body of a refused answer (response_error and
// publication_refusal), else the ranged answer's Content-Range (resume).
// Every outcome is a value or a Validation or Forbidden error.
#include "domain/app_error.hpp"
#include "references/remote/ranged_answer.hpp"
#include "references/remote/refusals.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

void expect_refusal_kind(const domain::AppError& error) {
  if (error.kind() != domain::ErrorKind::Validation && error.kind() != domain::ErrorKind::Forbidden) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace transfer = references::remote::transfer;
  constexpr std::size_t head = sizeof(std::int32_t) + 2 * sizeof(std::uint64_t) + 1;
  if (size < head) return 0;
  std::int32_t status = 0;
  std::uint64_t offset = 0, length = 0;
  std::memcpy(&status, data, sizeof status);
  std::memcpy(&offset, data + sizeof status, sizeof offset);
  std::memcpy(&length, data + sizeof status + sizeof offset, sizeof length);
  const std::uint8_t flags = data[head - 1];
  const std::string_view text(reinterpret_cast<const char*>(data + head), size - head);
  if ((flags & 2) != 0) {
    const std::optional<domain::AppError> refusal = transfer::publication_refusal(text);
    if (refusal && refusal->kind() != domain::ErrorKind::Validation) __builtin_trap();
    // The path is the first `offset % 32` bytes of the text, the body the rest.
    const std::size_t split = std::min<std::size_t>(offset % 32, text.size());
    expect_refusal_kind(transfer::response_error(status % 1000, text.substr(0, split), text.substr(split)));
    return 0;
  }
  try {
    transfer::resume(status % 1000, (flags & 1) != 0 ? std::optional(text) : std::nullopt, offset, length);
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation) __builtin_trap();
  }
  return 0;
}
