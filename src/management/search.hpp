// The full-text search of a project's management documents: the index of
// the OCR text of each document's last version (project_document_passages
// and project_document_fts), derived from the stored text extracts and
// brought up to date at every search, then one prefix query ranked by bm25.
//
//   nlohmann::json items = management::search(db, project_id, "poste signal", now);
#pragma once

#include "domain/app_error.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace management {

/// Re-cuts the passages of every document of the project whose indexed
/// text is not its last version's extract; removes those of documents
/// that are no longer indexable. One transaction per document re-cut.
void index(sqlite::Connection& db, std::string_view project_id);

/// The longest query: the search field takes 200 characters, at most 600
/// bytes of UTF-8, with a margin.
inline constexpr std::size_t max_query_bytes = 1'000;
/// Validation for a query past max_query_bytes.
domain::AppError query_too_long();

/// The result items, best first, at most 20 (the project's access checked
/// first; no term: none, and the index is left as it is).
nlohmann::json search(sqlite::Connection& db, std::string_view project_id, std::string_view query,
                      std::int64_t now);

}  // namespace management
