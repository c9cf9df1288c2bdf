// The private document pages of a project: the PDF and image files cited by
// its active geo plans, their pages prepared on the workstation and kept in
// the geo analysis cache under the project's quota, searched block by block
// within budgets, and a found block proved again against the file's hash and
// the stored page's extraction hash.
//
//   const json listed = project_sources::documents::inventory(db, project);
//   const json saved = project_sources::documents::save(db, project,
//   decode_page(input)); const json found =
//   project_sources::documents::search(db, project, "signal CV+12"); const json
//   shown = project_sources::documents::proof(db, project,
//   decode_proof_request(input));
//
// Every call runs with the store mutex held by the caller; only `save` writes.
#pragma once

#include "project_sources/document_pages.hpp"

#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace project_sources::documents {

/// The most bytes of the project's geo analysis cache.
inline constexpr std::int64_t project_quota = 128 << 20;
/// The most stored page text one inventory, and one search, reads.
inline constexpr std::size_t read_budget = 16u << 20;
inline constexpr std::size_t max_sources = 100;

/// {"hash", "id", "kind", "name", "size"} of a file cited by an active plan
/// of the project; Forbidden when the project may not be used, invalid()
/// when the file is not such a source.
nlohmann::json source(const sqlite::Connection& db, std::string_view project, std::string_view source_id);

/// {"partial", "pipeline", "sources"}: the sources in ascending id, each
/// with its "preparedPages" and their "totalPages" (null when none).
nlohmann::json inventory(const sqlite::Connection& db, std::string_view project);

/// Stores a checked page of a current source: {"extractionSha", "saved"}.
nlohmann::json save(sqlite::Connection& db, std::string_view project, const Page& page);

/// {"examinedPages", "items", "knownPages", "limitations", "partial",
/// "unpreparedSources"}.
nlohmann::json search(const sqlite::Connection& db, std::string_view project, std::string_view query);

/// {"evidence", "partial", "source"} of a found block still as it was found.
nlohmann::json proof(const sqlite::Connection& db, std::string_view project, const ProofRequest& request);

}  // namespace project_sources::documents
