// Fuzzes the maintenance sheet rules that read typed text: the first byte
// picks the road. Footers: any text as the footer of a type is stored
// single-spaced (no blank at either end, no two blanks in a row) or refused
// with a Validation, and a stored footer normalises to itself and passes
// MaintenanceSettings::valid. Marks: a mark that passes `repere_ok` is of at
// most 80 scalar values; every rename candidate is trimmed, ends with its
// suffix and keeps at most 66 scalar values of the base.
#include "fiches_maintenance/fiches_maintenance.hpp"
#include "domain/app_error.hpp"

#include <common/text.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

namespace fm = fiches_maintenance;

void footers(std::string_view typed) {
  const nlohmann::json settings = {{"footers", {{"bsp", std::string(typed)}}}};
  fm::MaintenanceSettings stored;
  try {
    stored = fm::normalised_settings(settings);
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation) __builtin_trap();
    return;
  }
  if (!stored.valid()) __builtin_trap();
  const auto found = stored.footers.find("bsp");
  if (found == stored.footers.end()) return;
  const std::string& line = found->second;
  if (line.empty() || line.front() == ' ' || line.back() == ' ' || line.find("  ") != std::string::npos)
    __builtin_trap();
  if (fm::normalised_settings({{"footers", {{"bsp", line}}}}).footers.at("bsp") != line) __builtin_trap();
}

void marks(std::string_view typed) {
  if (fm::repere_ok(typed) && common::to_code_points(typed).size() > fm::max_repere_chars) __builtin_trap();
  for (const std::uint64_t attempt : {1ULL, 2ULL, 999ULL, 1000ULL}) {
    const std::string candidate = fm::rename_candidate(typed, attempt);
    if (common::trim_unicode_whitespace(candidate) != candidate) __builtin_trap();
    const std::string suffix = attempt == 1 ? "(doublon)" : "(doublon " + std::to_string(attempt) + ")";
    if (!candidate.ends_with(suffix)) __builtin_trap();
    if (common::to_code_points(candidate).size() > 66 + suffix.size() + 1) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view typed(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0)
    footers(typed);
  else
    marks(typed);
  return 0;
}
