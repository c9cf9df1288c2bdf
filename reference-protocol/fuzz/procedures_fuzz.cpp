// Fuzzes the procedure document and its records. The first byte chooses
// what the rest is read as: a document, a block, a rich cell, an image, a
// provenance, a criterion, or a decimal text at a precision (the byte's high
// bits) whose value, written back at that precision, must read the same.
#include "roads.hpp"

#include "reference_protocol/procedure_assets.hpp"
#include "reference_protocol/procedures/document.hpp"

#include <cstdint>
#include <string>

namespace {

namespace procedures = reference_protocol::procedures;

// The plain spelling of units × 10^-precision.
std::string spelled(procedures::Decimal units, std::uint32_t precision) {
  const bool negative = units < 0;
  std::string digits;
  for (std::uint32_t place = 0; place <= precision || units != 0; ++place) {
    const int digit = static_cast<int>(units % 10);
    digits.insert(digits.begin(), static_cast<char>('0' + (digit < 0 ? -digit : digit)));
    units /= 10;
    if (place + 1 == precision) digits.insert(digits.begin(), '.');
  }
  return negative ? "-" + digits : digits;
}

void check_decimal(std::string_view text, std::uint32_t precision) {
  const auto value = procedures::decimal(text, precision);
  fuzz_roads::check(value.value.has_value() == value.refusal.empty());
  if (!value) return;
  const std::string again = spelled(*value.value, precision);
  if (again.size() > procedures::max_decimal_text) return;
  const auto reread = procedures::decimal(again, precision);
  fuzz_roads::check(reread && *reread.value == *value.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 8) {
    case 0: {
      fuzz_roads::check_roads<procedures::Document>(text);
      try {
        const auto document = common::from_text<procedures::Document>(text);
        (void)reference_protocol::procedure_assets::images(document);
      } catch (const common::ReadError&) {
      }
      break;
    }
    case 1: fuzz_roads::check_roads<procedures::Block>(text); break;
    case 2: fuzz_roads::check_roads<procedures::TableRich>(text); break;
    case 3: fuzz_roads::check_roads<procedures::ImageAsset>(text); break;
    case 4: fuzz_roads::check_roads<procedures::Provenance>(text); break;
    case 5: {
      fuzz_roads::check_roads<procedures::Criterion>(text);
      try {
        const auto criterion = common::from_text<procedures::Criterion>(text);
        (void)procedures::validate_criterion(criterion, false);
        (void)procedures::evaluate(criterion, criterion.unit, criterion.unit);
      } catch (const common::ReadError&) {
      }
      break;
    }
    default: check_decimal(text, static_cast<std::uint32_t>(data[0] >> 3) % 12);
  }
  return 0;
}
