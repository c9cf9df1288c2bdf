#include "common/uuid.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace common {
namespace {

constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::array<std::int8_t, 256> hex_values = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(hex_value(static_cast<char>(c)));
  return table;
}();

// 32 digits (exactly 32 bytes of text), or 36 with hyphens exactly after the
// 8th, 12th, 16th and 20th digits when `hyphenated`. Two digits a byte, read
// through a table: the reader of every UUID member comes here.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  Uuid::Bytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (*at != '-') return std::nullopt;
      ++at;
    }
    const int high = hex_values[at[0]];
    const int low = hex_values[at[1]];
    if ((high | low) < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    at += 2;
  }
  return Uuid(bytes);
}

// What is wrong with a text that Uuid::parse refuses, in the words of the
// refusal "UUID parsing failed: ...".
std::string describe_fault(std::string_view text) {
  constexpr std::string_view urn = "urn:uuid:";
  std::string_view digits = text;
  if (digits.starts_with(urn)) digits.remove_prefix(urn.size());
  else if (digits.size() >= 2 && digits.front() == '{' && digits.back() == '}') digits = digits.substr(1, digits.size() - 2);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c != '-' && hex_value(c) < 0) {
      std::string fault = "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `";
      fault.push_back(c);
      return fault + "` at " + std::to_string(i + 1 + (digits.data() - text.data()));
    }
  }
  if (digits.find('-') == std::string_view::npos)
    return "invalid length: expected length 32 for simple format, found " + std::to_string(digits.size());
  std::size_t groups = 1;
  for (const char c : digits) groups += c == '-' ? 1 : 0;
  if (groups != 5) return "invalid group count: expected 5, found " + std::to_string(groups);
  static constexpr std::size_t lengths[] = {8, 4, 4, 4, 12};
  std::size_t group = 0, length = 0;
  for (std::size_t i = 0; i <= digits.size(); ++i) {
    if (i < digits.size() && digits[i] != '-') {
      ++length;
      continue;
    }
    if (length != lengths[group])
      return "invalid group length in group " + std::to_string(group) + ": expected " +
             std::to_string(lengths[group]) + ", found " + std::to_string(length);
    ++group;
    length = 0;
  }
  return "invalid format";
}

}  // namespace

namespace {

// Random bytes as a version 4 UUID (RFC 4122 variant).
Uuid version_4(Uuid::Bytes bytes) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  return Uuid(bytes);
}

void draw(std::uint8_t* out, std::size_t size) {
  constexpr std::size_t most_a_draw = 1 << 20;  // RAND_bytes takes an int
  for (std::size_t start = 0; start < size; start += most_a_draw)
    if (RAND_bytes(out + start, static_cast<int>(std::min(most_a_draw, size - start))) != 1)
      throw std::runtime_error("the secure random source failed");
}

}  // namespace

Uuid Uuid::v4() {
  Bytes bytes{};
  draw(bytes.data(), bytes.size());
  return version_4(bytes);
}

std::vector<Uuid> Uuid::v4(std::size_t count) {
  std::vector<std::uint8_t> drawn(count * sizeof(Bytes));
  draw(drawn.data(), drawn.size());
  std::vector<Uuid> made;
  made.reserve(count);
  for (std::size_t at = 0; at < drawn.size(); at += sizeof(Bytes)) {
    Bytes bytes;
    std::copy_n(drawn.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), bytes.begin());
    made.push_back(version_4(bytes));
  }
  return made;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  constexpr std::string_view urn = "urn:uuid:";
  switch (text.size()) {
    case 32: return parse_digits(text, false);
    case 36: return parse_digits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, 36), true);
    case 45:
      if (!text.starts_with(urn)) return std::nullopt;
      return parse_digits(text.substr(urn.size()), true);
    default: return std::nullopt;
  }
}

std::string Uuid::to_string() const {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(36, '-');
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;
    text[at++] = digits[bytes_[i] >> 4];
    text[at++] = digits[bytes_[i] & 0x0f];
  }
  return text;
}

void Codec<Uuid>::read(Source& source, Uuid& out) {
  const std::string text = source.read_string("a formatted UUID string");
  const std::optional<Uuid> uuid = Uuid::parse(text);
  if (!uuid) source.fail(ReadErrorKind::invalid_value, "UUID parsing failed: " + describe_fault(text));
  if (source.checks_written_form() && text != uuid->to_string()) source.not_as_written();
  out = *uuid;
}

void Codec<Uuid>::write(Sink& sink, const Uuid& value) { sink.string(value.to_string()); }

}  // namespace common
