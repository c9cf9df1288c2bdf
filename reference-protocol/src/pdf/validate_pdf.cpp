/*
 * Turns the outcome of accept() into a std::expected: a non-empty refusal becomes the error,
 * otherwise the page count.
 */
#include "reference_protocol/pdf.hpp"

#include "pdf/acceptance.hpp"

namespace reference_protocol::pdf {

std::expected<std::uint32_t, Error> validate_pdf(std::string_view bytes) {
  const Acceptance acceptance = accept(bytes);
  if (!acceptance.refusal.empty()) return refusal(acceptance.refusal);
  return acceptance.pages;
}

}  // namespace reference_protocol::pdf
