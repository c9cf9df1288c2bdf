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
  const std::size_t start = out.size();
  const auto refuse = [&] {
    out.resize(start);
    return false;
  };
  // Exactly the decoded length, so that a buffer reserved for a whole file
  // that arrives in pieces is never grown.
  const std::size_t trailing = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  out.reserve(start + text.size() / 4 * 3 - trailing);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding: only in the last group, as "x==" or "xx=" after two or three letters.
    const std::size_t padding = last ? (text[i + 3] == '=') + (text[i + 3] == '=' && text[i + 2] == '=') : 0;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::int8_t value = values[static_cast<unsigned char>(text[i + k])];
      if (k >= 4 - padding) continue;
      if (value < 0) return refuse();
      group |= static_cast<std::uint32_t>(value) << (18 - 6 * k);
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding == 2) {
      if ((group & 0xffff) != 0) return refuse();  // bits after the last byte
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding == 1) {
      if ((group & 0xff) != 0) return refuse();
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(group));
  }
  return true;
}

}  // namespace common
