// Reading the reserve cited by a pointing code.
#include "sync_protocol/cahier_vt/pointing.hpp"

#include <common/text.hpp>

#include <limits>

namespace sync_protocol::cahier_vt {

std::optional<std::uint32_t> reserve_reference(std::string_view text) {
  // Most codes ("C", "NA", "NC") start with an ASCII letter that is neither
  // white space nor R: no citation, and no need to trim.
  if (text.empty()) return std::nullopt;
  const auto first = static_cast<unsigned char>(text.front());
  const bool ascii_space = first == ' ' || (first >= '\t' && first <= '\r');
  if (first < 0x80 && first != 'R' && first != 'r' && !ascii_space) return std::nullopt;
  text = common::trim_unicode_whitespace(text);
  if (text.size() < 2 || (text.front() != 'R' && text.front() != 'r')) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : text.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(number);
}

}  // namespace sync_protocol::cahier_vt
