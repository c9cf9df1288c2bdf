#include "common/base64.hpp"

#include <array>

namespace common {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> values = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(alphabet[(group >> shift) & 0x3f]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const std::uint32_t group = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    text.push_back(alphabet[(group >> 18) & 0x3f]);
    text.push_back(alphabet[(group >> 12) & 0x3f]);
    text.push_back(rest == 2 ? alphabet[(group >> 6) & 0x3f] : '=');
    text.push_back('=');
  }
  return text;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  if (!base64_decode_append(text, bytes)) return std::nullopt;
  return bytes;
}

bool base64_decode_append(std::string_view text, std::vector<std::uint8_t>& out) {
  if (text.size() % 4 != 0) return false;
  if (text.empty()) return true;
  const std::size_t start = out.size();
  // Exactly the decoded length, so that a buffer reserved for a whole file
  // that arrives in pieces is never grown.
  const std::size_t trailing = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  out.reserve(start + text.size() / 4 * 3 - trailing);
  out.resize(start + text.size() / 4 * 3 - trailing);
  const auto refuse = [&] {
    out.resize(start);
    return false;
  };
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* to = out.data() + start;
  const std::size_t last = text.size() - 4;
  // Every group but the last holds four letters.
  for (std::size_t i = 0; i < last; i += 4) {
    const std::int32_t group = values[in[i]] << 18 | values[in[i + 1]] << 12 | values[in[i + 2]] << 6 | values[in[i + 3]];
    if (group < 0) return refuse();
    *to++ = static_cast<std::uint8_t>(group >> 16);
    *to++ = static_cast<std::uint8_t>(group >> 8);
    *to++ = static_cast<std::uint8_t>(group);
  }
  // Padding: only in the last group, as "x==" or "xx=" after two or three letters.
  std::uint32_t group = 0;
  for (std::size_t k = 0; k < 4 - trailing; ++k) {
    const std::int8_t value = values[in[last + k]];
    if (value < 0) return refuse();
    group |= static_cast<std::uint32_t>(value) << (18 - 6 * k);
  }
  const std::uint32_t bits_after = trailing == 2 ? group & 0xffff : trailing == 1 ? group & 0xff : 0;
  if (bits_after != 0) return refuse();  // bits after the last byte
  for (std::size_t k = 0; k < 3 - trailing; ++k) *to++ = static_cast<std::uint8_t>(group >> (16 - 8 * k));
  return true;
}

}  // namespace common
