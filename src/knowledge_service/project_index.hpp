// The project knowledge index of archived ITE sheets: a project's published
// documents cut into passages (project_passages.hpp) and kept in its
// full-text table, ten documents per call, and searched in the latest
// revision of each sheet.
//
//   json step = knowledge_service::project::prepare(db, project, now);   // {"done", "pipeline", "prepared", "remaining"}
//   json found = knowledge_service::project::search(db, project, "relais R12", now);
//
// Both run with the store mutex held by the caller and check the project's
// access themselves; the index is derived from document_artifacts and can
// be rebuilt from it at any time.
#pragma once

#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace knowledge_service::project {

/// The most documents one prepare call indexes, and the most passages one search answers.
inline constexpr std::size_t documents_per_call = 10;
inline constexpr std::size_t max_results = 20;

/// Indexes the next not-indexed documents of the project in one
/// transaction: a refused document (invalid()) or an access lost meanwhile
/// keeps nothing of the call.
nlohmann::json prepare(sqlite::Connection& db, std::string_view project, std::int64_t now);

/// {"coverage", "indexedArchives", "items", "limit", "limitations", "partial", "pipeline", "projectId",
/// "totalArchives"}; registers corvantile_match_ids on the connection.
nlohmann::json search(const sqlite::Connection& db, std::string_view project, std::string_view query,
                      std::int64_t now);

/// The project deletion's erasure of the project's rows: its index, inside the
/// caller's transaction, after the tombstone that lets the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace knowledge_service::project
