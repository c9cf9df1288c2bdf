// The erasure of a project from every area, behind its tombstone: the
// command's deletion and the pull's erasure of what the central service
// deleted.
//
//   project_erasure::erase(db, project_id, [&] {  // one transaction
//     cloud::recovery::purge_project(profile, project_id);  // after the purge
//   });
#pragma once

#include "sqlite/sqlite.hpp"

#include <functional>
#include <string_view>

namespace project_erasure {

/// Writes the tombstone, then has each area erase the project's rows,
/// children before the rows they reference, inside the caller's transaction;
/// the first database error stops it.
void purge(sqlite::Connection& db, std::string_view project_id);

/// In one transaction: the purge, then `also` (what lies outside the
/// database); an exception of either rolls the purge back.
void erase(sqlite::Connection& db, std::string_view project_id, const std::function<void()>& also);

}  // namespace project_erasure
