// The signed catalogue installed on this workstation, as the local library
// reads it:
//
//   if (const auto catalog = references::remote::store::installed(db)) ...
//   const references::remote::PublishedFiles published = references::remote::published_files(db);
//   if (published.contains({file_id, sha256, label})) ...
//
// Both run on the connection of the held store.
#pragma once

#include "reference_protocol/catalog.hpp"
#include "sqlite/sqlite.hpp"

#include <optional>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

namespace references::remote {

namespace store {

/// The most bytes of an installed catalogue's payload.
inline constexpr std::uint64_t max_installed_bytes = 8'388'608;

/// The installed payload decoded, or none while nothing is installed.
/// Validation "JSON trop volumineux", "JSON ambigu ou invalide" or "Schéma
/// JSON invalide" when it no longer decodes; database failures converted.
std::optional<reference_protocol::Catalog> installed(const sqlite::Connection& db);

/// Links the catalogue's `remote_id` of `kind` to its local official row
/// ("official-" + remote_id) with its editorial author; a second call for
/// the same kind and identifier replaces the author only.
void provenance(sqlite::Connection& db, std::string_view kind, std::string_view remote_id,
                const reference_protocol::Author& author);

/// The author a local row is exported under: "editor-" + the user's id with
/// the user's first and last names, or without a user the fallback;
/// Validation "Provenance éditoriale absente" without either. A missing user
/// row is a database failure.
reference_protocol::Author export_author(const sqlite::Connection& db, const std::optional<std::string>& user_id,
                                         const std::optional<reference_protocol::Author>& fallback);

/// The catalogue identifier of a local one: without its "official-" or
/// "draft-" prefix, else `kind` + "-" + the identifier.
std::string remote_id(std::string_view kind, std::string_view local_id);

}  // namespace store

/// ("official-" + file id, sha256, edition label).
using PublishedFile = std::tuple<std::string, std::string, std::string>;
using PublishedFiles = std::set<PublishedFile>;

/// Every file of every edition of the documents the installed catalogue
/// publishes and does not withdraw; empty while none is installed.
PublishedFiles published_files(const sqlite::Connection& db);

}  // namespace references::remote
