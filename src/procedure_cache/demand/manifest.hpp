// The signed manifest of the documentary service's procedure revisions,
// checked before it becomes the cached catalogue. Pure: reads bytes, writes
// nothing.
//
//   const nlohmann::json payload = procedure_cache::demand::manifest(answer);  // or AppError
#pragma once

#include <common/verifying_key.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

namespace procedure_cache::demand {

/// What the client reads of a document, after "?" on the manifest and
/// document paths.
inline constexpr std::string_view capability_query =
    "textStyles=1&manualBlocks=1&editorial=1&cellImages=1&largeImages=1&detachedImages=1";

/// The largest document package an item may announce, and its answer cap.
inline constexpr std::uint64_t max_package_size = 44'827'648;
/// The longest text of an item's metadata.
inline constexpr std::size_t max_metadata_text = 2'000;

/// manifest_with_key with the documentary key setting; a key that does not
/// parse is procedure_cache::invalid_copy().
nlohmann::json manifest(std::string_view envelope);

/// The verified payload (8 MiB cap): kind "corvantile.procedure-manifest"
/// and the integer schema 3, else Validation "Mise à jour du serveur
/// documentaire requise."; "checkedAt" RFC 3339; at most 5,000 items, each
/// published, with a unique identifier, a digest, a size up to
/// max_package_size and its document's metadata (unique procedure, no
/// section); readable purged sources. Any other failure is invalid().
nlohmann::json manifest_with_key(std::string_view envelope, const common::VerifyingKey& key);

}  // namespace procedure_cache::demand
