// Fuzzes the reading of sealed files. The input is a damage and a plaintext,
// repeated up to 127 times so that small inputs make files of many chunks;
// the plaintext is sealed, one byte is changed or the file is cut, and the
// result is read both whole and chunk by chunk from disk. Both readers agree;
// an undamaged file gives back its plaintext, a damaged one is refused, and a
// refused read leaves nothing in the output.
#include "domain/app_error.hpp"
#include "local_storage/context.hpp"
#include "local_storage/sealed_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t limit = 1 << 20;

const local_storage::Context& context() {
  static const local_storage::Context instance = [] {
    std::array<std::uint8_t, local_storage::Key::size> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return local_storage::Context(local_storage::Key(bytes), "fuzz-profile");
  }();
  return instance;
}

std::optional<Bytes> decoded(std::span<const std::uint8_t> file) {
  Bytes plaintext(3, 0xAA);
  try {
    context().decode_into(file, limit, plaintext);
    return plaintext;
  } catch (const domain::AppError&) {
    if (!plaintext.empty()) std::abort();
    return std::nullopt;
  }
}

std::optional<Bytes> streamed(std::span<const std::uint8_t> file) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("fuzz-sealed-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::optional<Bytes> result;
  try {
    local_storage::SealedReader reader(context(), path, limit, 4 * limit);
    Bytes plaintext;
    while (!reader.finished()) {
      const auto chunk = reader.next();
      plaintext.insert(plaintext.end(), chunk.begin(), chunk.end());
    }
    result = std::move(plaintext);
  } catch (const domain::AppError&) {
  }
  std::filesystem::remove(path);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // Damage: a position (two bytes) and an exclusive-or mask; a zero mask cuts the file there instead.
  const std::size_t position = static_cast<std::size_t>(data[0]) << 8 | data[1];
  const std::uint8_t mask = data[2];
  const bool damaged = data[3] & 1;
  Bytes plaintext;
  for (int copy = 0; copy < data[3] >> 1; ++copy) plaintext.insert(plaintext.end(), data + 4, data + size);
  if (plaintext.size() > limit) return 0;

  Bytes file = context().encode(plaintext);
  if (damaged) {
    const std::size_t at = position % file.size();
    if (mask == 0)
      file.resize(at);
    else
      file[at] ^= mask;
  }
  const auto whole = decoded(file);
  const auto chunked = streamed(file);
  if (whole != chunked) std::abort();
  if (damaged == whole.has_value()) std::abort();
  if (whole && !std::equal(whole->begin(), whole->end(), plaintext.begin(), plaintext.end())) std::abort();
  return 0;
}
