// Exact decimals and the criterion rules: reading a decimal text as a count
// of units of its last decimal place, checking a criterion's coherence and
// approval, and judging a measured value against it. Integers only.
#include "reference_protocol/procedures/criterion.hpp"

#include "common/text.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace reference_protocol::procedures {
namespace {

constexpr std::string_view too_precise_or_long = "Précision ou taille excessive";
constexpr std::string_view not_a_decimal = "Nombre décimal invalide";
constexpr std::string_view no_rounding = "Précision excessive : aucun arrondi automatique";
constexpr std::string_view too_large = "Nombre trop grand";
constexpr std::string_view bad_unit_or_precision = "Unité ou précision invalide";
constexpr std::string_view contradictory_bounds = "Bornes contradictoires";
constexpr std::string_view not_approved = "Critère technique non approuvé";
constexpr std::string_view other_unit = "Unité incompatible";

// Keeps power_of_ten at or below 10^9 wherever decimal() calls it.
constexpr std::uint32_t max_precision = 9;

// An empty text is refused too, which is how decimal() turns away "-", ".5" and "5.".
bool all_digits(std::string_view digits) {
  for (const char c : digits)
    if (c < '0' || c > '9') return false;
  return !digits.empty();
}

// At most 30 digits: always below 10^30, far inside the 128-bit range.
Decimal digits_value(std::string_view digits) {
  Decimal value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

Decimal power_of_ten(std::uint32_t exponent) {
  Decimal value = 1;
  for (std::uint32_t i = 0; i < exponent; ++i) value *= 10;
  return value;
}

}  // namespace

// Scales the number to units of its last allowed place. With precision 2, "-12,5" gives integer 12
// and fraction 5, so 12 * 100 + 5 * 10 = 1250, then -1250.
Answer<Decimal> decimal(std::string_view text, std::uint32_t precision) {
  // The length is taken before trimming, so surrounding white space counts towards the limit. The
  // same test guarantees that the trimmed text fits the fixed array below.
  if (precision > max_precision || text.size() > max_decimal_text) return Answer<Decimal>::refused(too_precise_or_long);
  const std::string_view trimmed = common::trim_unicode_whitespace(text);

  // The one working copy, with both separators made full stops.
  std::array<char, max_decimal_text> copy{};
  for (std::size_t i = 0; i < trimmed.size(); ++i) copy[i] = trimmed[i] == ',' ? '.' : trimmed[i];
  std::string_view rest(copy.data(), trimmed.size());

  // One leading minus is taken off; a plus sign or a second minus stays in the integer part and
  // fails the digit test.
  const bool negative = rest.starts_with('-');
  if (negative) rest.remove_prefix(1);

  const std::size_t separator = rest.find('.');
  const std::string_view integer = rest.substr(0, separator);
  const bool has_fraction = separator != std::string_view::npos;
  const std::string_view fraction = has_fraction ? rest.substr(separator + 1) : std::string_view();
  // A second separator means a malformed number, and grouping is not supported: "1,234.5" has
  // become "1.234.5" and is refused.
  if (fraction.find('.') != std::string_view::npos) return Answer<Decimal>::refused(not_a_decimal);
  if (!all_digits(integer)) return Answer<Decimal>::refused(not_a_decimal);
  if (has_fraction && !all_digits(fraction)) return Answer<Decimal>::refused(not_a_decimal);
  // Digits are counted as written, trailing zeros included: "1.50" is refused at precision 1. This
  // test also keeps the subtraction in the scaling below from wrapping.
  if (fraction.size() > precision) return Answer<Decimal>::refused(no_rounding);

  Decimal value = 0;
  // The digit cap alone does not prevent overflow: thirty nines at precision 9 come to about
  // 10^39, beyond 128 bits. Without a fraction, the second term is zero.
  if (__builtin_mul_overflow(digits_value(integer), power_of_ten(precision), &value) ||
      __builtin_add_overflow(value,
                             digits_value(fraction) * power_of_ten(precision - static_cast<std::uint32_t>(fraction.size())),
                             &value))
    return Answer<Decimal>::refused(too_large);
  return {negative ? -value : value, {}};
}

// An empty optional means that the criterion passed. Both bounds are read at the criterion's own
// precision, so they compare as plain integers: at precision 1, "2" and "2.0" are both 20.
std::optional<std::string_view> validate_criterion(const Criterion& criterion, bool publication) {
  if (common::is_blank(criterion.unit) || criterion.precision > max_precision) return bad_unit_or_precision;
  std::optional<Decimal> lower, upper;
  if (criterion.lower) {
    const Answer<Decimal> read = decimal(*criterion.lower, criterion.precision);
    if (!read) return read.refusal;
    lower = read.value;
  }
  if (criterion.upper) {
    const Answer<Decimal> read = decimal(*criterion.upper, criterion.precision);
    if (!read) return read.refusal;
    upper = read.value;
  }
  if (lower && upper) {
    if (*upper < *lower) return contradictory_bounds;
    // An interval reduced to one value must admit it.
    if (*upper == *lower && !(criterion.lower_inclusive && criterion.upper_inclusive)) return contradictory_bounds;
  }
  // A draft needs only a unit, a valid precision and coherent bounds; it may still be unapproved
  // or have no bounds.
  if (!publication) return std::nullopt;
  // One bound is enough for publication, which allows a criterion such as "at least 5".
  if (!criterion.approved || common::is_blank(criterion.provenance) || (!lower && !upper) ||
      common::is_blank(criterion.rule_version))
    return not_approved;
  return std::nullopt;
}

// A refusal means that no judgement was made, while false means that the value was read and lies
// outside the bounds. At precision 1 with an exclusive lower bound "2.0", the value "2" gives 20
// against 20, hence false.
Answer<bool> evaluate(const Criterion& criterion, std::string_view value, std::string_view unit) {
  // Publication rules apply here, so an unapproved criterion judges nothing. Passing them also
  // means that each bound present can be read, which the dereferences below rely on.
  if (const auto problem = validate_criterion(criterion, true)) return Answer<bool>::refused(*problem);
  // Units must match character for character; nothing is trimmed or converted.
  if (unit != criterion.unit) return Answer<bool>::refused(other_unit);
  const Answer<Decimal> measured = decimal(value, criterion.precision);
  if (!measured) return Answer<bool>::refused(measured.refusal);
  // The criterion has just been read without refusal: its bounds read again.
  if (criterion.lower) {
    const Decimal lower = *decimal(*criterion.lower, criterion.precision).value;
    if (*measured.value < lower || (*measured.value == lower && !criterion.lower_inclusive)) return {false, {}};
  }
  if (criterion.upper) {
    const Decimal upper = *decimal(*criterion.upper, criterion.precision).value;
    if (*measured.value > upper || (*measured.value == upper && !criterion.upper_inclusive)) return {false, {}};
  }
  return {true, {}};
}

}  // namespace reference_protocol::procedures
