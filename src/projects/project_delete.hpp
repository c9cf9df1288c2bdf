// Project deletion: the summary shown before it, the command, and the purge
// that erases a project and everything hanging from it behind its tombstone.
//
//   sqlite::Transaction transaction(db);
//   commands::project_delete::purge(db, project_id);  // the tombstone first
//   cloud::recovery::purge_project(profile, project_id);
//   transaction.commit();
#pragma once

#include "sqlite/sqlite.hpp"

#include <string_view>

namespace commands::project_delete {

/// Writes the tombstone, then deletes the project's rows of every table,
/// children first, inside the caller's transaction; the first database
/// error stops it.
void purge(sqlite::Connection& db, std::string_view project_id);

}  // namespace commands::project_delete
