// The store of ITE sheets: one row of ite_sheets per zone of a project, saved
// again and again under an optimistic revision, and immutable rows of
// ite_versions frozen from it (a snapshot on request, every completion),
// each with the sheet's reference usages copied beside it.
//
//   const domain::User user = security::current(store);       // the door's check
//   const std::int64_t now = store.clock().unix_seconds();
//   ite::sheets::Sheet saved = ite::sheets::save(db, user, {id, revision, inputs, snapshot}, now);
//   ite::sheets::set_completed(db, user, saved.id, saved.revision, true, now);
//
// Each operation checks in its own order the reader refusal, the project
// guard, the sheet's project and revision, then makes all its writes in one
// transaction committed last (the audit event and the synchronisation
// queue's entry inside it), so that a refusal or a database error leaves
// rows, the no-delete trigger of ite_versions and the queue as they were.
// Versions are removed only on a workstation working alone: the no-delete
// trigger is dropped, the rows deleted and the trigger re-created with
// `version_no_delete_trigger`, inside that transaction.
//
// The caller holds the store; `now` is the wall clock in Unix seconds for
// the project access rules, the stamps written are the UTC clock's.
// Refusals are AppError; database failures are sqlite::Error.
#pragma once

#include "domain/user.hpp"
#include "ite/sheet_records.hpp"
#include "sqlite/sqlite.hpp"

#include "sync_protocol/envelope.hpp"
#include "sync_protocol/sheet.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ite::sheets {

/// The final text of the no-delete trigger of ite_versions.
inline constexpr std::string_view version_no_delete_trigger =
    "CREATE TRIGGER ite_version_no_delete BEFORE DELETE ON ite_versions WHEN NOT EXISTS(SELECT 1 FROM ite_sheets s "
    "JOIN project_tombstones t ON t.project_id=s.project_id WHERE s.id=OLD.sheet_id) BEGIN SELECT "
    "RAISE(ABORT,'Retained history'); END;";

/// At most this many entries of list().
inline constexpr int list_limit = 1000;

/// The sheet `id` unless soft-deleted (Validation "Fiche introuvable."),
/// refused with the project access refusal when its project is not allowed.
Sheet read(const sqlite::Connection& db, std::string_view id, std::int64_t now);

struct SaveRequest {
  std::optional<std::string> id;  // none: a new sheet
  std::optional<std::int64_t> revision;
  Inputs inputs;
  bool snapshot = false;  // also freeze a version
};

/// Creates or saves the sheet under the project of its `projectId` input,
/// the project's names rewritten into the inputs and the calculation redone.
Sheet save(sqlite::Connection& db, const domain::User& user, SaveRequest request, std::int64_t now);

/// The sheets of the project, or without project when none is given, not
/// deleted, newest first, at most list_limit.
std::vector<Summary> list(const sqlite::Connection& db, const std::optional<std::string>& project_id, std::int64_t now);

/// Gives an unattached sheet the project, once.
void attach(sqlite::Connection& db, const domain::User& user, std::string_view id, std::int64_t revision,
            std::string_view project_id, std::int64_t now);

/// Completes the zone, freezing a version, or reopens it.
Sheet set_completed(sqlite::Connection& db, const domain::User& user, std::string_view id, std::int64_t revision,
                    bool completed, std::int64_t now);

/// Deletes the zone: soft on a bound workstation, rows and versions alone.
void remove(sqlite::Connection& db, const domain::User& user, std::string_view project_id, std::string_view id,
            std::int64_t revision, std::int64_t now);

/// Forbidden "L’historique synchronisé est conservé. …" on a bound
/// workstation, which never removes history; the door asks it before the
/// session check of reset_project and remove_version.
void refuse_when_bound(const sqlite::Connection& db);

/// Removes every sheet of the project, soft-deleted ones included, with
/// their versions; answers the number of sheets removed.
std::int64_t reset_project(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
                           std::int64_t now);

/// Removes version `version` of the sheet.
void remove_version(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
                    std::string_view id, std::int64_t version, std::int64_t now);

/// Inside the caller's transaction, the sheet's revision raised by one, as
/// a change of the catalogue's usages citing it asks
/// (references::catalog::change).
void raise_revision(sqlite::Connection& db, std::string_view id);

/// The sheet's versions, newest first.
std::vector<Version> versions(const sqlite::Connection& db, std::string_view id, std::int64_t now);

// ---- What the synchronisation writes (received.cpp), inside its transaction

/// The sheet of an accepted state over the stored one, its local revision
/// grown by one, deleted when the sheet is.
void materialize(sqlite::Connection& db, const sync_protocol::State& state, const sync_protocol::Sheet& sheet);
/// Whether the version is stored.
bool version_stored(const sqlite::Connection& db, std::string_view version_id);
/// The version `sheet` carries, numbered after the stored ones of the
/// state's sheet.
void materialize_version(sqlite::Connection& db, const sync_protocol::State& state, const sync_protocol::Sheet& sheet);

/// The project deletion's erasure of the project's rows: its sheets and their
/// versions, after their usages, inside the caller's transaction, after the
/// tombstone that lets the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace ite::sheets
