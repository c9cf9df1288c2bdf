/*
 * Parses semantic versions and orders them. Version::parse cuts off the build metadata, then the
 * pre-release, then reads three numbers, and gives none on any deviation. precedence leaves build
 * metadata out, newer_than uses it to break a tie, and acceptable_version goes by precedence
 * alone. So 1.2.0+2 is newer than 1.2.0+1 but not acceptable as its successor.
 */
#include "updates/version.hpp"

#include <algorithm>
#include <charconv>

namespace updates {

namespace {

bool all_digits(std::string_view text) {
  // all_of is true for an empty text, which must not pass as a number.
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number(std::string_view text) {
  // "0" is accepted and "01" refused. A value too large for 64 bits is caught below by the error
  // from from_chars.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones without leading
// zeros when `numeric_rule` (pre-release), any digits otherwise (build).
std::optional<std::vector<std::string>> identifiers(std::string_view text, bool numeric_rule) {
  std::vector<std::string> parts;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // Catches an empty text, "a..b" and also "a.", whose final dot leaves an empty rest for the
    // next round.
    if (part.empty()) return std::nullopt;
    const bool allowed = std::ranges::all_of(part, [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
    if (!allowed) return std::nullopt;
    // number() serves only as a test here: it refuses "01" and numeric identifiers beyond 64 bits.
    if (numeric_rule && all_digits(part) && !number(part)) return std::nullopt;
    parts.emplace_back(part);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

int compare_identifier(const std::string& a, const std::string& b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number && b_number) {
    // Compares digits as text because build identifiers can exceed 64 bits. Without leading zeros
    // the longer one is larger, and at equal length text order is numeric order: "010" becomes
    // "10" and beats "9". For "000" the min turns npos into the size, leaving an empty view.
    const std::string_view a_digits = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string_view b_digits = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
    if (a_digits.size() != b_digits.size()) return a_digits.size() < b_digits.size() ? -1 : 1;
    if (const int c = a_digits.compare(b_digits); c != 0) return c < 0 ? -1 : 1;
    // With equal values more leading zeros rank higher, "01" above "1", so different identifiers
    // never compare equal.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  // A numeric identifier ranks below one with letters or hyphens: 1.0.0-1 comes before
  // 1.0.0-alpha.
  if (a_number != b_number) return a_number ? -1 : 1;
  const int c = a.compare(b);
  return c == 0 ? 0 : (c < 0 ? -1 : 1);
}

int compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (const int c = compare_identifier(a[i], b[i]); c != 0) return c;
  // When the shared part is equal the longer list wins: rc comes before rc.1, and no build
  // metadata before any.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  Version version;
  std::string_view core = text;
  // The plus must be cut first, because build metadata may contain a dash: "1.0.0+a-b" has no
  // pre-release.
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(core.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    core = core.substr(0, plus);
  }
  // Only the first dash separates; later ones belong to the identifier, so "1.0.0-rc-1" has the
  // pre-release "rc-1".
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(core.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    version.pre_release = std::move(*pre);
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? core.find('.') : core.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto value = number(core.substr(0, dot));
    if (!value) return std::nullopt;
    *parts[i] = *value;
    core.remove_prefix(i < 2 ? dot + 1 : dot);
  }
  return version;
}

int Version::precedence(const Version& other) const {
  for (const auto& [a, b] : {std::pair{major, other.major}, {minor, other.minor}, {patch, other.patch}})
    if (a != b) return a < b ? -1 : 1;
  // With equal numbers, the version without a pre-release is higher: 1.2.0 is above 1.2.0-rc.1.
  if (pre_release.empty() != other.pre_release.empty()) return pre_release.empty() ? 1 : -1;
  return compare_lists(pre_release, other.pre_release);
}

bool Version::newer_than(const Version& other) const {
  if (const int c = precedence(other); c != 0) return c > 0;
  return compare_lists(build, other.build) > 0;
}

bool acceptable_version(std::string_view current, std::string_view proposed, bool allow_pre_release) {
  const auto running = Version::parse(current);
  const auto offered = Version::parse(proposed);
  if (!running || !offered) return false;
  const bool above = offered->precedence(*running) > 0;
  // An offer that is not above the running version ends here as false, whatever the flag.
  // Otherwise, with the flag off, 1.3.0 passes and 1.3.0-rc.1 does not.
  if (allow_pre_release || !above) return above;
  return offered->pre_release.empty();
}

std::string_view without_v(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  return text;
}

}  // namespace updates
