// Project deletion: the counts of the summary shown before it, what its
// checks read, the tombstone written first and the erasure of the project's
// own rows last; the areas' rows between go through the areas
// (project_erasure::purge).
#pragma once

#include "sqlite/sqlite.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace projects {

/// Writes the project's tombstone, first in the project deletion's
/// transaction: it lets the retained history of the project go.
void tombstone(sqlite::Connection& db, std::string_view project_id);

/// The project deletion's erasure of the project's own rows, last: its
/// interventions, equipment, installations, sites and the project itself,
/// inside the caller's transaction.
void erase_project(sqlite::Connection& db, std::string_view project_id);

/// The counts project_delete_summary answers: "cahiers", "cahiersClosed",
/// "documents", "plans", "sheets" and "sources", in that order.
nlohmann::json summary(const sqlite::Connection& db, std::string_view project_id);

/// The project's number and revision; sqlite::Error no_row when it is gone.
struct Numbered {
  std::string number;
  std::int64_t revision = 0;
};
Numbered numbered(const sqlite::Connection& db, std::string_view project_id);

/// The project's revision the central service last accepted; 0 when its
/// base holds none.
std::int64_t central_revision(const sqlite::Connection& db, std::string_view project_id);

}  // namespace projects
