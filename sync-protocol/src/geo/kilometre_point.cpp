// The native kilometre-point reader, the reference the geo plan rule checks
// every object's `pkMetres` against. Case-sensitive; white space is trimmed
// at the ends only, never skipped inside.
#include "sync_protocol/geo.hpp"

#include <common/text.hpp>

#include <limits>

namespace sync_protocol::geo {
namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Decimal digits as an unsigned 64-bit number; nothing on overflow.
std::optional<std::uint64_t> decimal(std::string_view digits) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<std::uint64_t> normalized_pk(std::string_view text) {
  text = common::trim_unicode_whitespace(text);
  while (text.starts_with("PK")) text.remove_prefix(2);
  text = common::trim_unicode_whitespace(text);
  while (text.ends_with("km")) text.remove_suffix(2);
  text = common::trim_unicode_whitespace(text);

  const std::size_t separator = text.find_first_of("+,.");
  const std::string_view kilometres_text = text.substr(0, separator);
  if (!all_digits(kilometres_text)) return std::nullopt;
  const auto kilometres = decimal(kilometres_text);
  if (!kilometres) return std::nullopt;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  if (*kilometres > max / 1000) return std::nullopt;
  if (separator == std::string_view::npos) return *kilometres * 1000;

  const std::string_view fraction = text.substr(separator + 1);
  if (fraction.find_first_of("+,.") != std::string_view::npos) return std::nullopt;  // three pieces or more
  if (!all_digits(fraction) || fraction.size() > 3) return std::nullopt;
  if (text[separator] == '+' && fraction.size() != 3) return std::nullopt;
  constexpr std::uint64_t scale[] = {0, 100, 10, 1};
  const std::uint64_t metres = *decimal(fraction) * scale[fraction.size()];
  if (metres > max - *kilometres * 1000) return std::nullopt;
  return *kilometres * 1000 + metres;
}

}  // namespace sync_protocol::geo
