// The earlier forms of the procedure list that caches of earlier versions
// hold, turned into the decoded catalogue: the verified catalogue payload
// whose items carry their procedure documents in clear. Pure: reads bytes,
// writes nothing.
//
//   const nlohmann::json catalogue = procedure_cache::decode(stored);  // or invalid()
//
// The stored bytes are a signed legacy catalogue (kind
// "corvantile.procedure-catalog", schema 1, each item embedding its document
// package under "envelope") or the unsigned wrapper
// "corvantile.procedure-cache-v2", whose "manifest" is a signed earlier
// manifest (kind "corvantile.procedure-manifest", schema 2, items naming
// their package by "sha256" and "size") or a legacy catalogue, beside the
// packages under "documents". Every signature is verified; every refusal is
// invalid(), whatever failed.
#pragma once

#include <common/verifying_key.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace procedure_cache {

/// The largest stored list read: 768 MiB.
inline constexpr std::size_t max_stored_list = 805'306'368;
/// The most items a list may hold.
inline constexpr std::size_t max_list_items = 5'000;
/// The payload cap of one document package envelope: 32 MiB and 64 KiB.
inline constexpr std::uint64_t package_payload_cap = 33'619'968;

/// The payload of a signed envelope verified within `cap` and read as
/// strict JSON; invalid() whatever fails.
nlohmann::json verified_payload(std::string_view envelope, const common::VerifyingKey& key,
                                std::uint64_t cap);

/// decode_with_key with the documentary key setting (procedure_cache::key);
/// a key that does not parse is invalid() too.
nlohmann::json decode(std::string_view stored);

/// The decoded catalogue: the verified payload with each item's "envelope"
/// replaced by its package's "document" as it stood, and "sourceDeleted"
/// set; an empty "items" returns the payload unchanged.
nlohmann::json decode_with_key(std::string_view stored, const common::VerifyingKey& key);

}  // namespace procedure_cache
