// The synchronisation outbox as the project commands need it: journalling
// the current state of a project, with its company, sites and installations,
// as one pending operation of kind "project".
//
//   sqlite::Transaction transaction(db);
//   ... the row change, the audit event ...
//   business_sync::enqueue_project(db, project_id);  // Validation when the payload is refused
//   transaction.commit();
//
// Only a workstation bound to a central account journals; an unbound one
// journals nothing. Every function runs inside the caller's transaction,
// whose rollback undoes everything on any error.
#pragma once

#include "sqlite/sqlite.hpp"

#include "sync_protocol/project.hpp"

#include <string_view>

namespace business_sync {

inline constexpr std::string_view invalid_data = "Données de synchronisation invalides ; saisie conservée.";

/// Whether row 1 of cloud_profile_binding exists.
bool bound(const sqlite::Connection& db);

/// The project payload of the stored project: its row, its company (none
/// when the row or its name is missing), its sites then its installations,
/// each in identifier order. Validation invalid_data for a stored value that
/// does not read; a missing project is a database error.
sync_protocol::Project project_payload(const sqlite::Connection& db, std::string_view project_id);

/// Validation invalid_data unless the payload check accepts `project`.
void check_project(const sync_protocol::Project& project);

/// When bound: builds, checks and appends the pending operation, with the
/// base revision of the project's journal base (0 without one) and the
/// newest unsettled operation of the project as its dependency.
void enqueue_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace business_sync
