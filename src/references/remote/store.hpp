// The signed catalogues this workstation knows: recorded once verified,
// installed whole into the official reference rows, and read back.
//
//   const std::string digest = references::remote::store::authenticated(db, catalog, payload);
//   references::remote::store::activate_scoped(db, catalog, payload, digest, restricted);
//   if (const auto catalog = references::remote::store::installed(db)) ...
//   const references::remote::PublishedFiles published = references::remote::published_files(db);
//   if (published.contains({file_id, sha256, label})) ...
//
// Both run on the connection of the held store.
#pragma once

#include "reference_protocol/catalog.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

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

/// The rollback check against the highest version authenticated (`max_version`,
/// `max_digest`): reference_protocol::monotone_reference, whose refusal of
/// the same version is overturned when the journal holds that version's
/// payload and it is the same catalogue, NS1 library aside when either lacks
/// one. Validation with the refusal's message.
void monotone_scoped(const sqlite::Connection& db, const reference_protocol::Catalog& catalog,
                     std::string_view payload, std::uint64_t max_version, std::string_view max_digest);

/// Records a verified catalogue: the rollback check and the new maximum in a
/// first transaction, then freshness, the extension of the installed
/// catalogue, the journal row and the pins of its files in a second. The
/// maximum stays raised whatever the later checks answer. Answers the
/// payload's digest, reference_protocol::hash.
std::string authenticated(sqlite::Connection& db, const reference_protocol::Catalog& catalog,
                          std::string_view payload);

/// Installs a recorded catalogue in one transaction: official categories,
/// documents, editions, files, validations, relations and withdrawals, the
/// purges, the NS1 library, the installed state, the journal and the search
/// indexes (none when `restricted`). Any failure rolls everything back.
void activate_scoped(sqlite::Connection& db, const reference_protocol::Catalog& catalog, std::string_view payload,
                     bool restricted);
/// The same with `digest`, the payload's digest that authenticated answered:
/// the rollback check does not hash the payload again.
void activate_scoped(sqlite::Connection& db, const reference_protocol::Catalog& catalog, std::string_view payload,
                     std::string_view digest, bool restricted);

/// The row of reference_remote_state that the checks read.
struct RemoteState {
  std::uint64_t max_version = 0;
  std::string max_digest;
  std::optional<std::string> last_observed_at;
};
/// Throws sqlite::Error.
RemoteState remote_state(const sqlite::Connection& db);

/// Catalog::fresh at the current time against `last_observed_at`, which
/// counts as none when it does not read as RFC 3339.
reference_protocol::Check fresh(const reference_protocol::Catalog& catalog,
                                const std::optional<std::string>& last_observed_at);

/// The value as compact JSON text; one that cannot be written (a text that
/// is not UTF-8) is Storage storage_message.
std::string compact_json(const nlohmann::json& value);

/// The installed payload decoded, or none while nothing is installed.
/// Validation "JSON trop volumineux", "JSON ambigu ou invalide" or "Schéma
/// JSON invalide" when it no longer decodes; database failures converted.
std::optional<reference_protocol::Catalog> installed(const sqlite::Connection& db);

/// Links the catalogue's `remote_id` of `kind` to its local official row
/// ("official-" + remote_id) with its editorial author; a second call for
/// the same kind and identifier replaces the author only.
void provenance(sqlite::Connection& db, std::string_view kind, std::string_view remote_id,
                const reference_protocol::Author& author);
/// The same with the author already written as JSON text.
void provenance_json(sqlite::Connection& db, std::string_view kind, std::string_view remote_id,
                     std::string_view author_json);

/// The local row linked to the catalogue's file `remote_id`; none without
/// the link, and none when it cannot be read.
std::optional<std::string> local_file(const sqlite::Connection& db, std::string_view remote_id);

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
