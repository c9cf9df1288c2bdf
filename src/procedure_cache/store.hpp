// The procedure cache store: the cached catalogue (one row of
// procedure_catalog_cache holding the unsigned cache record
// {"catalog": ..., "kind": "corvantile.procedure-metadata-cache"}), the
// cached revisions (at most one per procedure) with their shared images, and
// the reads the procedure commands make of them. Every function works on the
// caller's connection (store mutex held, or the opening thread); refusals of
// its own checks are invalid_copy(), database errors AppError::from.
//
//   procedure_cache::apply_catalog(db, catalogue);     // new catalogue, drops what it no longer names
//   procedure_cache::store(db, revision, envelope, reference_protocol::hash(envelope), document, images);
//   const auto listed = procedure_cache::catalogue(db);  // items with "pinned" and "available"
#pragma once

#include "sqlite/sqlite.hpp"

#include <reference_protocol/procedures/document.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace procedure_cache {

inline constexpr std::string_view cache_record_kind = "corvantile.procedure-metadata-cache";

/// Writes `catalogue` as the cache record; checked_at is its "checkedAt"
/// when that is a string, else the empty text.
void put_catalog(sqlite::Connection& db, const nlohmann::json& catalogue);

/// In one transaction: put_catalog, drop the cached documents and the
/// preferences of procedures the catalogue's items no longer name, collect
/// (gc at the current time); after the commit, compact when worth it.
/// "items" not an array is refused and nothing changes.
void apply_catalog(sqlite::Connection& db, const nlohmann::json& catalogue);

/// The cached catalogue; {"checkedAt": null, "items": []} without a row. A
/// record that is not JSON or not of cache_record_kind is refused.
nlohmann::json metadata(const sqlite::Connection& db);

/// metadata() with "pinned" and "available" set on every item; an item
/// without a string "id" or "document"."procedureId" refuses the whole list.
nlohmann::json catalogue(const sqlite::Connection& db);

/// The first catalogue item whose "id" is `revision_id`; none is refused.
nlohmann::json item(const sqlite::Connection& db, std::string_view revision_id);

/// Digest to bytes, the bytes held as they were received.
using ImageBytes = std::map<std::string, std::string>;

/// Caches one downloaded revision in one transaction, in place of the
/// procedure's earlier one: `envelope_sha256`, the SHA-256 the caller took of
/// `envelope`, must equal its catalogue item's "sha256"; `images` (digest to
/// bytes) are kept where an image asset of the document names them, and
/// images no revision names are swept.
void store(sqlite::Connection& db, std::string_view revision_id, std::string_view envelope,
           std::string_view envelope_sha256, const reference_protocol::procedures::Document& document,
           const ImageBytes& images);

/// The cached document of `revision_id`, read strictly; none when the
/// revision is not cached, a text that does not read is refused.
std::optional<reference_protocol::procedures::Document> document(const sqlite::Connection& db,
                                                                 std::string_view revision_id);

}  // namespace procedure_cache
