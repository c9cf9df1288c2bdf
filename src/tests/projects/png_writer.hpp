// Small PNG files written for the tests: one IHDR, the image data of rows
// of zero bytes (or `fill`) compressed whole by zlib, and IEND.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace projects_testing {

// Writes the most significant byte first, the order PNG uses for its integers: 258 becomes 0, 0,
// 1, 2.
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts the data alone, while the CRC covers the type and the data, which is why both
// are gathered in `body` first. `type` must hold at least four characters.
inline void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

/// colour type 0 gray, 2 RGB, 3 palette, 4 gray + alpha, 6 RGBA.
inline std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type = 6,
                                     std::uint8_t depth = 8, std::uint8_t fill = 0) {
  // Indexed by colour type; the zeros fill the places of 1 and 5, which PNG does not define. A
  // colour type above 6 would read past the table.
  static const int channels[] = {1, 0, 3, 1, 2, 0, 4};
  // Bits rounded up to whole bytes: three palette pixels at depth 1 give (3 + 7) / 8 = 1 byte,
  // three RGBA pixels at depth 8 give 12.
  const std::size_t row = (static_cast<std::size_t>(width) * channels[colour_type] * depth + 7) / 8;
  std::vector<std::uint8_t> raw;
  raw.reserve((row + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), row, fill);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  // `compress` replaces the bound in `packed_size` with the length really written, and the resize
  // then cuts the unused tail.
  compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(packed_size);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {depth, colour_type, 0, 0, 0});
  chunk(out, "IHDR", header);
  // The palette has to stand before IDAT. It holds two entries, black and white, so only indexes 0
  // and 1 refer to a colour.
  if (colour_type == 3) chunk(out, "PLTE", {0, 0, 0, 255, 255, 255});
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace projects_testing
