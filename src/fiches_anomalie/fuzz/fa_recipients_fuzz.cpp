// Fuzzes the MOE recipients: any text is refused with one of the two
// Validation messages or stored as addresses joined by "; ", each with an
// "@" past its first character and a "." after it, within a project
// detail's bound, and storing the stored text again gives it back.
#include "fiches_anomalie/rules.hpp"
#include "domain/app_error.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view typed(reinterpret_cast<const char*>(data), size);
  namespace fa = fiches_anomalie;
  std::string stored;
  try {
    stored = fa::recipients(typed);
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation) __builtin_trap();
    return 0;
  }
  if (stored.size() > fa::max_detail_bytes) __builtin_trap();
  std::size_t start = 0;
  while (!stored.empty() && start <= stored.size()) {
    const std::size_t end = std::min(stored.find("; ", start), stored.size());
    const std::string_view address = std::string_view(stored).substr(start, end - start);
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || address.find('.', at + 1) == std::string_view::npos) __builtin_trap();
    start = end + 2;
  }
  if (fa::recipients(stored) != stored) __builtin_trap();
  (void)fa::order_number(typed);
  return 0;
}
