// Shared fixtures of the storage tests: a scratch directory, keys, contexts,
// byte helpers and the check that a call fails with the sealed-storage error.
#pragma once

#include "domain/app_error.hpp"
#include "local_storage/context.hpp"
#include "local_storage/error.hpp"
#include "local_storage/stored_files.hpp"
#include "tests/file_contents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace storage_test {

using Bytes = std::vector<std::uint8_t>;

/// A fresh directory under the system's temporary folder, removed with its content.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvantile-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::canonical(pattern);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline Bytes random_bytes(std::size_t size, std::uint32_t seed = 1) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

inline local_storage::Key key_of(std::uint8_t fill) {
  std::array<std::uint8_t, local_storage::Key::size> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(fill + i);
  return local_storage::Key(bytes);
}

inline local_storage::SharedContext make_context(std::uint8_t key_fill = 7, std::string_view binding = "profile-1") {
  return std::make_shared<const local_storage::Context>(key_of(key_fill), binding);
}

inline Bytes file_bytes(const std::filesystem::path& path) { return test_files::contents(path); }

/// The file as local_storage::read_in_pieces hands it, pieces joined.
inline Bytes pieced(const std::filesystem::path& path, std::uint64_t limit) {
  Bytes joined;
  local_storage::read_in_pieces(path, limit, [&](std::span<const std::uint8_t> piece) {
    joined.insert(joined.end(), piece.begin(), piece.end());
  });
  return joined;
}

inline void put_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

/// The names in `directory`, sorted.
inline std::vector<std::string> listing(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

/// Runs `call` and expects exactly the sealed-storage error.
template <typename Call>
::testing::AssertionResult fails_sealed(Call&& call) {
  try {
    call();
  } catch (const domain::AppError& error) {
    if (error == local_storage::fail()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "other error: " << error.diagnostic();
  }
  return ::testing::AssertionFailure() << "no error";
}

/// The length fields of a sealed file's chunks, in order (the last is 0 when the file is whole).
inline std::vector<std::uint32_t> chunk_lengths(const Bytes& file) {
  std::vector<std::uint32_t> lengths;
  for (std::size_t position = local_storage::sealed::prefix_size; position + 4 <= file.size();) {
    const std::uint32_t length = (std::uint32_t{file[position]} << 24) | (std::uint32_t{file[position + 1]} << 16) |
                                 (std::uint32_t{file[position + 2]} << 8) | file[position + 3];
    lengths.push_back(length);
    position += length + local_storage::sealed::chunk_overhead;
  }
  return lengths;
}

}  // namespace storage_test
