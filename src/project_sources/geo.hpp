// The geo plan knowledge source of a project ("geo-documentary-fields-1"):
// the objects recorded on the project's active geo plans searched for a
// question, and a found plan opened again only while its stored document is
// byte for byte the one the search hashed.
//
//   const json found = project_sources::geo_search(db, project, "signal C12");
//   const json plan = project_sources::geo_plan(db, project, item["geoPlanId"], item["sourceSha"]);
//
// Both only read, with the store mutex held by the caller.
#pragma once

#include "domain/app_error.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace project_sources {

inline constexpr std::string_view geo_pipeline = "geo-documentary-fields-1";
/// The most plan document bytes one search reads, and the largest plan opened.
inline constexpr std::size_t geo_budget = 16u << 20;

/// Validation "Plan modifié ou inaccessible : relancez la recherche."
domain::AppError geo_invalid();

/// {"indexedArchives", "items", "limitations", "partial", "pipeline", "totalArchives"}.
nlohmann::json geo_search(const sqlite::Connection& db, std::string_view project, std::string_view query);

/// The plan document, when its digest is still `expected_sha` and it is still readable.
nlohmann::json geo_plan(const sqlite::Connection& db, std::string_view project, std::string_view plan_id,
                        std::string_view expected_sha);

}  // namespace project_sources
