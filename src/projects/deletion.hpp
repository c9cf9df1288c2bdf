// Project deletion: the counts of the summary shown before it, what its
// checks read, and the purge that erases a project and everything hanging
// from it behind its tombstone.
//
//   projects::erase(db, project_id, [&] {  // one transaction
//     cloud::recovery::purge_project(profile, project_id);  // after the purge
//   });
#pragma once

#include "sqlite/sqlite.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace projects {

/// A table of the schema that holds a project's rows, and the condition that
/// selects them with the project as the only parameter.
struct PurgedTable {
  std::string_view name;
  std::string_view rows;
};

/// The tables the purge empties of a project, in its order: children before
/// the rows they reference.
std::span<const PurgedTable> purged();

/// Writes the tombstone, then deletes the project's rows of every purged
/// table, inside the caller's transaction; the first database error stops
/// it.
void purge(sqlite::Connection& db, std::string_view project_id);

/// In one transaction: the purge, then `also` (what lies outside the
/// database); an exception of either rolls the purge back.
void erase(sqlite::Connection& db, std::string_view project_id, const std::function<void()>& also);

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
