// What the sheet file tests send and read back.
#pragma once

#include "tests/cipher/support.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace sheet_files_testing {

/// The JSON form of bytes: an array of byte values.
inline nlohmann::json byte_array(std::string_view text) {
  nlohmann::json bytes = nlohmann::json::array();
  for (const char c : text) bytes.push_back(static_cast<std::uint8_t>(c));
  return bytes;
}

inline std::string file_text(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = cipher_test::read_file(path);
  return {bytes.begin(), bytes.end()};
}

}  // namespace sheet_files_testing
