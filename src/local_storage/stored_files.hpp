// Path-level reads of stored files. A path inside a registered profile
// directory holds a sealed file and is unsealed on the way; any other path is
// a plain file. Every read has an explicit limit in bytes, checked against the
// file's size before anything is read; every refusal is the sealed-storage
// error and no reader modifies the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace local_storage {

/// The limit most callers read their stored files with.
inline constexpr std::uint64_t default_read_limit = 104'857'600;

/// The raw bytes of a regular file (never through a symbolic link) of at most `limit` bytes.
std::vector<std::uint8_t> raw_read(const std::filesystem::path& path, std::uint64_t limit);

/// The plaintext of the file, of at most `limit` plaintext bytes.
std::vector<std::uint8_t> read(const std::filesystem::path& path, std::uint64_t limit);

/// Hands the plaintext of the file to `take` in pieces, as `read` would
/// return it whole, with the same refusals: a refusal may come after some
/// pieces were handed, so only a call that returns vouches for them.
void read_in_pieces(const std::filesystem::path& path, std::uint64_t limit,
                    const std::function<void(std::span<const std::uint8_t>)>& take);

/// The plaintext length of the file: its size when plain (following symbolic
/// links), the length of its authenticated plaintext when sealed.
std::uint64_t length(const std::filesystem::path& path);

/// The bytes as they must be stored at `path`: a fresh sealed file, or a copy.
std::vector<std::uint8_t> encoded(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

/// The raw size limit admitting every sealed file of up to `limit` plaintext
/// bytes: limit + ⌊limit / 65,536⌋ × 32 + 104, saturating.
std::uint64_t sealed_size_limit(std::uint64_t limit);

}  // namespace local_storage
