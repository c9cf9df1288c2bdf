// File bytes taken out of settled journal rows, and put back: a lightened
// geo source chunk or notebook photo carries an empty `data`, and the bytes
// it stands for are read again from the local file tables, checked against
// the record's SHA-256.
//
//   const std::int64_t saved = sync_light::lighten(db, received_chunks::clean);  // its own transaction
//   sync_light::Files files;                 // one per push batch
//   if (auto bytes = files.chunk(db, project_id, entity_id, payload)) ...
//
// Only where the local table holds exactly the embedded bytes is `data`
// emptied, so that they can always be put back. Marks in the table
// sync_light keep the lightening incremental; four triggers remove a mark
// whenever its row changes. Everything but `lighten` reads only.
#pragma once

#include "journal/business_sync.hpp"
#include "domain/app_error.hpp"
#include "sqlite/sqlite.hpp"

#include "sync_protocol/payload.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace sync_light {

/// The whole source files read so far, by (project, hash, kind); a file that
/// is missing or no longer matches its hash is kept as none. Emptied before
/// a new file is loaded once it holds 64 MiB or more.
class Files {
 public:
  static constexpr std::size_t cache_bytes = 67'108'864;

  /// The bytes a geo source chunk or a photo stands for, or none when the
  /// local copy is gone, differs from the record's SHA-256 or has no such
  /// chunk; none for every other kind. Database faults are Storage.
  std::optional<sqlite::Blob> chunk(const sqlite::Connection& db, std::string_view project_id,
                                    std::string_view entity_id, const sync_protocol::Payload& payload);

  /// Empties the `data` of a geo source chunk or a photo when it decodes to
  /// exactly the bytes `chunk` finds; answers whether it did.
  bool strip(const sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
             sync_protocol::Payload& payload);

 private:
  // `work(bytes)` on the bytes `chunk` answers, where they are held.
  template <class Work>
  auto with_chunk(const sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
                  const sync_protocol::Payload& payload, Work&& work)
      -> std::optional<std::invoke_result_t<Work, std::span<const std::uint8_t>>>;

  using Key = std::tuple<std::string, std::string, std::string>;
  std::map<Key, std::optional<sqlite::Blob>> files_;
  std::size_t held_ = 0;
};

/// Validation "Synchronisation invalide.", the lightening's data fault.
domain::AppError invalid();

/// A journal record's text, and its strict reading; invalid() on failure.
template <class T>
std::string json(const T& value) {
  try {
    return journal::json(value);
  } catch (const domain::AppError&) {
    throw invalid();
  }
}
template <class T>
T decode(std::string_view text) {
  try {
    return journal::decode<T>(text);
  } catch (const domain::AppError&) {
    throw invalid();
  }
}

/// Empties the embedded file bytes of the settled journal rows of geo source
/// chunks and photos, of their receipts and of the bases, once the received
/// chunks are cleaned up by `clean_received_chunks` (geo's, passed in from
/// above; it answers the bytes it freed); answers the bytes saved with
/// those (logged when above 0). Runs its own transaction: a failure leaves
/// the journal and the chunks as they were.
std::int64_t lighten(sqlite::Connection& db,
                     const std::function<std::int64_t(sqlite::Connection&)>& clean_received_chunks);

/// Whether the project holds a copy of `size` bytes hashing to `sha256`.
bool local_source_complete(const sqlite::Connection& db, std::string_view project_id, std::string_view sha256,
                           std::uint64_t size);

}  // namespace sync_light
