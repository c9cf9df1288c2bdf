// The PNG check of company logos (libpng's simplified reader):
//
//   projects::validate_png(bytes);  // Validation with the first refusal
//
// In order: at most 5,000,000 bytes; the header and chunks up to the image
// data read; width and height of 1 to 2048; at most 32,000,000 bytes decoded
// for the components the reader delivers (palettes and depths under 8 bits
// expanded to 8, 16 bits kept); the image decoded.
#pragma once

#include <cstdint>
#include <span>

namespace projects {

void validate_png(std::span<const std::uint8_t> bytes);

}  // namespace projects
