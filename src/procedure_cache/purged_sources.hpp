// Source PDFs the documentary service withdrew for good: the list a signed
// catalogue or manifest carries under "purgedSources", and their erasure
// from the source cache.
//
//   const auto purged = procedure_cache::purged_sources(payload);  // or AppError
//   procedure_cache::purge_cached_sources(db, purged);             // store mutex held
#pragma once

#include "domain/app_error.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace procedure_cache {

/// The one refusal of the procedure commands: no detail of the failed check.
inline constexpr std::string_view invalid_message = "Paquet de modes opératoires invalide. Cache précédent conservé.";
domain::AppError invalid();

inline constexpr std::size_t max_purged_sources = 10'000;

/// True for RFC 3339, or "YYYY-MM-DD hh:mm:ss", an optional fraction after
/// a point, then an offset whose minutes may be left out ("+01", "+0100").
bool readable_deleted_at(std::string_view text);

/// The digests of "purgedSources" in ascending order (empty when the member
/// is absent). Refuses with invalid() a member that is not an array, more
/// than 10,000 entries, a malformed or repeated "sha256", a missing or
/// unreadable "deletedAt".
std::set<std::string> purged_sources(const nlohmann::json& payload);

/// Erases `digests` from procedure_source_cache in one transaction with
/// secure deletion switched on (and left on) for the connection. A database
/// error is passed on as an AppError; nothing of the set is erased then.
/// The caller must not be inside a transaction.
void purge_cached_sources(sqlite::Connection& db, const std::set<std::string>& digests);

}  // namespace procedure_cache
