// The erasure of an entity's rows of the journal, for the purges of the areas:
// each runs inside the caller's transaction, after the purge record that
// lets the retained history give the rows up.
#pragma once

#include "sqlite/sqlite.hpp"

#include <string_view>

namespace journal {

/// The operations `selected` picks (a SELECT of operation_id, `id` bound to
/// ?1), with their conflicts and receipt history first.
void erase_operations(sqlite::Connection& db, std::string_view selected, std::string_view id);

/// The synchronisation base of one entity of one kind.
void erase_base(sqlite::Connection& db, std::string_view kind, std::string_view entity_id);

/// The photo bases whose state names the notebook.
void erase_notebook_photo_bases(sqlite::Connection& db, std::string_view notebook_id);

/// The conflicts of one entity whose local operation is of that kind.
void erase_conflicts(sqlite::Connection& db, std::string_view kind, std::string_view entity_id);

/// The project deletion's erasure of the project's rows: the operations
/// (receipts and conflicts first) and the bases, inside the caller's
/// transaction, after the tombstone that lets the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace journal
