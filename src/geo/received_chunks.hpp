// What makes received geo source chunks safe to discard: the verified local
// file, the comparison of a chunk with it, the refusal of a received chunk
// that contradicts it, and the removal of a file's chunks once every one of
// them is shown to be an exact slice of it.
//
//   if (received_chunks::already_received(db, project_id, last_chunk)) ...;  // or the Validation refusal
//   std::int64_t freed = received_chunks::clean_source(db, project_id, source_id);  // after assembling
//   std::int64_t total = received_chunks::clean(db);  // every stored file, logged when above 0
//
// Runs on the caller's connection inside the caller's transaction; database
// faults are the Storage error.
#pragma once

#include "sqlite/sqlite.hpp"

#include "sync_protocol/geo.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace received_chunks {

inline constexpr const char* log_target = "corvantile_studio_lib::received_chunks";
inline constexpr std::string_view differs_from_local =
    "Morceau reçu différent du fichier local vérifié.";

/// A geo source file as stored here, its bytes hashing to its `sha256`.
struct File {
  std::string name;
  std::string sha256;
  std::string kind;
  sqlite::Blob bytes;

  /// The project's file `source_id`; none without a row, or when its bytes
  /// no longer hash to its `sha256`.
  static std::optional<File> load(const sqlite::Connection& db, std::string_view project_id,
                                  std::string_view source_id);

  /// Whether the chunk is valid, names this file (name, hash, kind, size)
  /// and its data decodes to the file's slice for its index.
  bool matches(const sync_protocol::geo::GeoSource& chunk) const;
};

/// Whether the verified file of the chunk's source matches the chunk;
/// false without one; Validation `differs_from_local` when it does not match.
bool already_received(const sqlite::Connection& db, std::string_view project_id,
                      const sync_protocol::geo::GeoSource& chunk);

/// Deletes every chunk row of the source when each one reads, is the chunk
/// of its row and matches the verified file; the bytes of their payload
/// texts, or 0 with nothing deleted.
std::int64_t clean_source(sqlite::Connection& db, std::string_view project_id, std::string_view source_id);

/// clean_source for every source that has chunks and a stored file in the
/// same project, the first error returned at once; a total above 0 is logged
/// as {"bytes":total,"event":"geo_received_chunks_cleaned"}.
std::int64_t clean(sqlite::Connection& db);

}  // namespace received_chunks
