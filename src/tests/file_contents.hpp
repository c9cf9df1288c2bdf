// A whole file read back by a test, as bytes or as text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace test_files {

/// The file's bytes; empty when it cannot be opened.
template <typename Buffer = std::vector<std::uint8_t>>
Buffer contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Buffer bytes;
  if (!in) return bytes;
  bytes.resize(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

}  // namespace test_files
