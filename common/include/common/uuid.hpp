// UUIDs: version 4 from the operating system's secure random source, written
// as 36 lower-case characters with hyphens and read from any standard form.
#pragma once

#include "common/json_codec.hpp"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  Uuid() = default;  // the nil UUID
  explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  /// A random version 4 UUID (RFC 4122) from RAND_bytes.
  static Uuid v4();
  /// `count` of them from one draw of the random source, for many new rows.
  static std::vector<Uuid> v4(std::size_t count);

  /// Reads 32 hexadecimal digits of either case: plain, hyphenated
  /// 8-4-4-4-12, hyphenated in braces, or hyphenated after "urn:uuid:".
  static std::optional<Uuid> parse(std::string_view text);

  /// The hyphenated form in lower case: "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
  std::string to_string() const;

  const Bytes& bytes() const { return bytes_; }

  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

/// A UUID member of a record: written hyphenated in lower case, read from a
/// string in any form Uuid::parse takes.
template <>
struct Codec<Uuid> {
  static void read(Source& source, Uuid& out);
  static void write(Sink& sink, const Uuid& value);
  static bool equal(const Uuid& a, const Uuid& b) { return a == b; }
};

}  // namespace common

template <>
struct std::hash<common::Uuid> {
  // Ids come from other workstations too, and need not be random: all sixteen
  // bytes count, so ids alike in one half still spread over the buckets.
  std::size_t operator()(const common::Uuid& uuid) const noexcept {
    std::uint64_t high = 0, low = 0;
    for (std::size_t i = 0; i < 8; ++i) high = high << 8 | uuid.bytes()[i];
    for (std::size_t i = 8; i < 16; ++i) low = low << 8 | uuid.bytes()[i];
    const std::uint64_t mixed = (high ^ (low * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(mixed ^ (mixed >> 31));
  }
};
