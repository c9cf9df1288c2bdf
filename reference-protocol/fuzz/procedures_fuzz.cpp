// Fuzzes the procedure document and its records. The first byte chooses
// what the rest is read as: a document (then validated, hydrated from a
// store that holds some digests, and validated again), a block, a rich cell,
// an image (with its rules: Base64, signature, digest), a provenance, a
// criterion, or a decimal text at a precision (the byte's high bits) whose
// value, written back at that precision, must read the same.
#include "roads.hpp"

#include "reference_protocol/procedure_assets.hpp"
#include "reference_protocol/procedures/document.hpp"
#include "reference_protocol/procedures/validation.hpp"

#include "common/record_length.hpp"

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

// Holds the bytes of its own digest's text for digests that start with a
// digit; refuses the others.
procedures::Answer<reference_protocol::procedure_assets::Bytes> store(std::string_view sha256) {
  if (sha256.empty() || sha256[0] < '0' || sha256[0] > '9') return procedures::Answer<reference_protocol::procedure_assets::Bytes>::refused("Image absente");
  return {reference_protocol::procedure_assets::Bytes(sha256.begin(), sha256.end()), {}};
}

void check_document(std::string_view text) {
  fuzz_roads::check_roads<procedures::Document>(text);
  try {
    auto document = common::from_text<procedures::Document>(text);
    fuzz_roads::check(common::text_length(document) == common::to_text(document).size());
    (void)procedures::validate(document);
    (void)procedures::requires_source_pdf(document);
    const auto before = reference_protocol::procedure_assets::images(document).size();
    const auto refusal = reference_protocol::procedure_assets::hydrate(document, store);
    fuzz_roads::check(reference_protocol::procedure_assets::images(document).size() == before);
    if (!refusal) (void)procedures::validate(document);
    (void)reference_protocol::procedure_assets::metadata(document);
  } catch (const common::ReadError&) {
  }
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
    case 0: check_document(text); break;
    case 1: fuzz_roads::check_roads<procedures::Block>(text); break;
    case 2: fuzz_roads::check_roads<procedures::TableRich>(text); break;
    case 3: {
      fuzz_roads::check_roads<procedures::ImageAsset>(text);
      try {
        (void)procedures::validate_image(common::from_text<procedures::ImageAsset>(text));
      } catch (const common::ReadError&) {
      }
      break;
    }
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
