// The reference usages frozen beside immutable ITE versions and published
// documents, and the small access rules of the library's change command and
// its view:
//
//   sqlite::Transaction transaction(db);
//   ... INSERT INTO ite_versions ...
//   references::catalog::freeze_version_usages(db, sheet_id, version_id);
//   transaction.commit();  // a version never exists without its frozen usages
//
//   references::catalog::check_revision(row, expected);   // stale: Validation
//   references::catalog::require_sheet_access(db, sheet_id, now);
//   const std::string remote = references::catalog::remote_identity("file", id);
//
// Everything runs on the connection of the held store; the freezing runs
// inside the caller's transaction and leaves its rollback to the caller.
// Database failures are sqlite::Error, converted at the store's edge.
#pragma once

#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace references::catalog {

/// Copies every usage of the sheet, snapshot byte for byte, beside the
/// published document `artifact_id`; no usage inserts nothing.
void freeze_usages(sqlite::Connection& db, std::string_view sheet_id, std::string_view artifact_id);
/// The same beside the ITE version `version_id`.
void freeze_version_usages(sqlite::Connection& db, std::string_view sheet_id, std::string_view version_id);

/// Accepts an integer `revision` member equal to `expected`, or a row
/// without an integer revision when nothing is expected; otherwise
/// Validation "Cette notice a été modifiée entre-temps. Rechargez-la avant
/// d’enregistrer.".
void check_revision(const nlohmann::json& row, std::optional<std::int64_t> expected);
/// The same on the row's revision, given when it is an integer.
void check_revision(std::optional<std::int64_t> stored, std::optional<std::int64_t> expected);

/// A sheet without project passes; otherwise project_access::allowed
/// decides (Forbidden with its refusal). A missing sheet is a database error.
void require_sheet_access(const sqlite::Connection& db, std::string_view sheet_id, std::int64_t now);

/// The name of a local row towards the documentary service: the rest of an
/// "official-" or a "draft-" identifier, else "<kind>-<identifier>".
std::string remote_identity(std::string_view kind, std::string_view identifier);

/// The project deletion's erasure of the project's rows: the usages of its
/// published documents, ITE versions and sheets, before those, inside the
/// caller's transaction, after the tombstone that lets the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace references::catalog
