// Semantic versions as the update machinery compares them, and the
// program's own acceptance test of an offered version.
//
//   updates::acceptable_version("1.0.3", "1.0.4", false);  // true
//   updates::Version::parse("1.2.0-rc.1+b7")->newer_than(*updates::Version::parse("1.2.0-rc.1"));  // true
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updates {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers after "-"
  std::vector<std::string> build;        // identifiers after "+"

  /// The whole text as major.minor.patch[-pre][+build]; nothing is stripped.
  static std::optional<Version> parse(std::string_view text);

  /// Precedence: major, minor, patch, then pre-release (a pre-release ranks
  /// below the same version without one); build metadata is ignored.
  /// Negative, zero or positive.
  int precedence(const Version& other) const;
  /// Precedence, then build metadata (none ranks lowest): 1.0.3+b is newer than 1.0.3.
  bool newer_than(const Version& other) const;
  /// Equal in every part, build metadata included.
  friend bool operator==(const Version&, const Version&) = default;
};

/// Whether `proposed` may replace `current`: both parse, `proposed` has
/// strictly higher precedence, and, unless `allow_pre_release`, it has no
/// pre-release part.
bool acceptable_version(std::string_view current, std::string_view proposed, bool allow_pre_release);

/// The text without its leading "v" characters.
std::string_view without_v(std::string_view text);

}  // namespace updates
