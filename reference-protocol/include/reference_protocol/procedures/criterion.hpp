// The acceptance criterion of a measurement block and the exact decimals it
// is judged with. No floating point anywhere: a value or a bound at precision
// P is the signed 128-bit integer N such that the text means N × 10^-P, and a
// text that would need rounding is refused.
//
// A criterion reads as an object or as an array of exactly nine values
// (`lower` and `upper` null when absent) and is always written with its nine
// members, absent bounds as null.
//
//   decimal("12,5", 2)                  -> 1250
//   validate_criterion(c, publication)  -> nothing, or the first problem
//   evaluate(c, "10.1", "V")            -> true (conforming) / false, or a refusal
//
// Every refusal is one of the static French messages of decimal.cpp.
#pragma once

#include "common/record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reference_protocol::procedures {

__extension__ typedef __int128 Decimal;  // units of the criterion's last decimal place

/// A value, or the static French message that refuses it.
template <class T>
struct Answer {
  std::optional<T> value;
  std::string_view refusal;  // set when `value` is empty

  static Answer refused(std::string_view message) { return {std::nullopt, message}; }
  explicit operator bool() const { return value.has_value(); }
};

struct Criterion {
  std::string unit;
  std::uint32_t precision = 0;  // decimals of every value; 0 to 9 are valid
  std::optional<std::string> lower;
  std::optional<std::string> upper;
  bool lower_inclusive = false;
  bool upper_inclusive = false;
  bool approved = false;
  std::string provenance;
  std::string rule_version;

  static const common::Record<Criterion>& record();
  friend bool operator==(const Criterion& a, const Criterion& b) { return common::record_equal(a, b); }
};

/// Longest decimal text read, before trimming, in bytes.
inline constexpr std::size_t max_decimal_text = 30;

/// The exact value of `text` at `precision`: white space trimmed at both
/// ends, "," or "." as the separator, one leading "-" at most, no rounding.
Answer<Decimal> decimal(std::string_view text, std::uint32_t precision);

/// Nothing when the criterion is coherent (and, with `publication`, approved
/// with a provenance, a rule version and at least one bound), else the
/// first problem.
std::optional<std::string_view> validate_criterion(const Criterion& criterion, bool publication);

/// Whether `value`, measured in `unit`, conforms to the criterion; the
/// criterion is checked with the publication rules first.
Answer<bool> evaluate(const Criterion& criterion, std::string_view value, std::string_view unit);

}  // namespace reference_protocol::procedures
