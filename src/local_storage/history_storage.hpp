// History blobs "CVSHIST1": a document kept as it is or zlib-compressed,
// with its exact length and its SHA-256, so that every read proves it returns
// the very bytes that were stored. Layout (49-byte header):
//
//   "CVSHIST1" | flag (0 as is, 1 zlib) | length (8 bytes, little-endian) | SHA-256 (32) | payload
//
// The packed history tables call these through the SQL functions
// history_pack and history_unpack (see connection.hpp).
#pragma once

#include "common/hash.hpp"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace history_storage {

inline constexpr std::string_view invalid_message =
    "Historique compressé invalide : données conservées, lecture interrompue.";
/// The largest document, 256 MiB.
inline constexpr std::uint64_t max_document_size = 268'435'456;

/// A refused blob or document: invalid_message, or the decompressor's own
/// text for a zlib stream it rejects.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what = std::string(invalid_message)) : std::runtime_error(what) {}
};

/// The blob of `document`, verified to unpack to the same bytes.
std::vector<std::uint8_t> pack(std::span<const std::uint8_t> document);
/// The same with `digest`, the SHA-256 of `document`, already made.
std::vector<std::uint8_t> pack(std::span<const std::uint8_t> document, const common::Sha256Digest& digest);

/// The document held in `blob`, after its length and digest were checked.
std::vector<std::uint8_t> unpack(std::span<const std::uint8_t> blob);

}  // namespace history_storage
