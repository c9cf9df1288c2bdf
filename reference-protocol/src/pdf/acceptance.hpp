// The PDF acceptance check in the form the qpdf reader is built in (C++17):
// a page count, or the static French text of the refusal.
#pragma once

#include <cstdint>
#include <string_view>

namespace reference_protocol::pdf {

struct Acceptance {
  std::uint32_t pages = 0;
  std::string_view refusal;  // empty when the file is accepted
};

Acceptance accept(std::string_view bytes);

}  // namespace reference_protocol::pdf
