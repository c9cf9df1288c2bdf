// The library synchronisation: the signed catalogue of the documentary
// service fetched, verified and recorded, the search index blobs it
// announces stored under the local quota, the PDFs of the built-in NS1
// sources made available offline, then the catalogue installed with its
// purges, its NS1 library and its indexes, the purged object files removed
// and, for a restricted user, the cached official content cleared.
//
//   const remote::Running slot = remote::Running::start("Vérification des mises à jour");
//   const bool references_included = co_await references::remote::sync(app, user.id, restricted);
//
// The caller holds the documentary slot; the run holds "sync.lock" and takes
// the store only for its database steps.
#pragma once

#include "reference_protocol/library.hpp"
#include "shell/app.hpp"
#include "sqlite/sqlite.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace references::remote {

/// The most bytes the stored index blobs may take together.
inline constexpr std::uint64_t index_quota_bytes = 268'435'456;

/// The stored index blobs of one run under the quota: their total is summed
/// once, then kept as the run stores more (only the run holding the slot
/// and "sync.lock" writes blobs).
class IndexQuota {
 public:
  /// Throws sqlite::Error.
  explicit IndexQuota(const sqlite::Connection& db);

  /// Stores the blob under its digest unless one is stored there already;
  /// Validation "Quota des index locaux atteint (256 Mo)." when the total
  /// would pass the quota, nothing stored. Throws sqlite::Error.
  void store(sqlite::Connection& db, std::string_view sha256, std::string_view blob);

 private:
  std::uint64_t total_ = 0;
};

/// The answer of a library path verified with the documentary service's
/// key; a refusal is Validation with its message.
reference_protocol::SignedLibrary verified_library(std::string_view answer);

/// One run for the user `user_id`, `restricted` when the user may not read
/// the reference library itself; answers whether the references were
/// included (false once restricted).
asio::awaitable<bool> sync(shell::App& app, std::string user_id, bool restricted);

}  // namespace references::remote
