// Small helpers shared by the protocol tests.
#pragma once

#include "reference_protocol/error.hpp"

#include <cstdint>
#include <expected>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace reference_protocol {

inline void PrintTo(const Error& error, std::ostream* out) { *out << "Error(\"" << error.message << "\")"; }

}  // namespace reference_protocol

namespace reference_protocol_test {

inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    throw std::invalid_argument("not hexadecimal");
  };
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hexadecimal length");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  return bytes;
}

inline std::string bytes_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

/// The message of a refusal, or "accepted".
template <class T, class E>
std::string_view outcome(const std::expected<T, E>& result) {
  return result ? std::string_view("accepted") : result.error().message;
}

}  // namespace reference_protocol_test

#include "reference_protocol/decode.hpp"

namespace reference_protocol_test {

/// The record read strictly from `text` and written back, or "refused: " and the message.
template <class T>
std::string rewrite(std::string_view text) {
  const auto record = reference_protocol::decode<T>(text, 1 << 20);
  if (!record) return "refused: " + std::string(record.error().message);
  return common::to_text(*record);
}

/// The record read strictly from `text`; the test fails when it is refused.
template <class T>
T read(std::string_view text) {
  auto record = reference_protocol::decode<T>(text, 1 << 20);
  if (!record) throw std::invalid_argument("refused: " + std::string(record.error().message));
  return std::move(*record);
}

struct RewriteCase {
  const char* input;
  const char* output;  // the compact form, or "refused: <message>"
};

constexpr const char* schema_refusal = "refused: Schéma JSON invalide";

}  // namespace reference_protocol_test
