// src/fiches_vie_cables/: the cable life sheets; served by
// commands/fiches_vie_cables.cpp and sheet_exports.cpp, and used by the
// synchronisation.
//
// The cable life sheets of a project, the workstation's cable type
// catalogue and each project's cable settings: their tables, the one road by
// which a sheet is created, changed or erased, and the routines the
// synchronisation engine calls for received sheets and types.
//
//   if (!fiches_vie_cables::purged(db, sheet_id))
//     fiches_vie_cables::materialize(db, state, record);  // the engine's transaction
//
// No two sheets of a project share a name (ASCII case ignored); a sheet
// carries its own copy of its cable type. Every routine runs on the
// connection of a store its caller holds, inside the caller's transaction
// when it writes.
#pragma once

#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "doors/project_access.hpp"
#include "sqlite/sqlite.hpp"

#include <sync_protocol/envelope.hpp>
#include <sync_protocol/fiche_vie_cable.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fiches_vie_cables {

using sync_protocol::fiche_vie_cable::CableSettings;
using sync_protocol::fiche_vie_cable::CableType;
using sync_protocol::fiche_vie_cable::FicheVieCable;

/// Stores a checked type (a new one takes a fresh id) with its operation, in
/// one transaction; no two types of one name (ASCII case ignored). The
/// catalogue after.
std::vector<CableType> save_type(sqlite::Connection& db, CableType type);
/// Erases the type, its deletion queued when it was there; the catalogue after.
std::vector<CableType> delete_type(sqlite::Connection& db, std::string_view id);
/// Stores the project's checked settings with their operation, in one transaction.
void save_settings(sqlite::Connection& db, std::string_view project_id, const CableSettings& typed);

/// The project's sheets by name with its settings, the catalogue and what
/// `user` of `standing` may do: {items, settings, types, me, role, canEdit,
/// canManage}.
nlohmann::json list(const sqlite::Connection& db, const domain::User& user, std::string_view project_id,
                    project_access::Standing standing);
/// Writes the proposed sheet with its history row, its operation and its
/// audit event in one transaction. A new sheet (no `id`) takes its poste's
/// name; a stored one must be of the project and at `expected_revision`; the
/// change must be allowed to `user` of `standing`; no two sheets of a project
/// share a name. The sheet view.
nlohmann::json save(sqlite::Connection& db, const domain::User& user, project_access::Standing standing,
                    std::string_view project_id, const std::optional<std::string>& id,
                    std::int64_t expected_revision, FicheVieCable cable);
/// Erases the stored sheet at `expected_revision` (a manager's act), its
/// deletion queued when the journal knows it, with its audit event, in one
/// transaction.
void remove(sqlite::Connection& db, const domain::User& user, project_access::Standing standing,
            std::string_view project_id, std::string_view id, std::int64_t expected_revision);
/// The rows of a sheet's history for doors::sheet_revisions::read_history (?1 the
/// sheet, ?2 the project): revision, payload, saved_by_name, saved_at, oldest
/// first.
extern const std::string_view history_query;

/// The catalogue in display order: kind descending, count, name (bytes).
std::vector<CableType> types(const sqlite::Connection& db);
/// The project's settings; the default without a row or a readable payload.
CableSettings settings(const sqlite::Connection& db, std::string_view project_id);
/// Applies one received type: a deletion removes its row, an invalid type is
/// ignored, and of two types of one name (NOCASE) the smaller id keeps it.
void materialize_type(sqlite::Connection& db, const CableType& received);
/// Removes the type's row, whatever its sheets hold.
void erase_type(sqlite::Connection& db, std::string_view type_id);
/// Writes a project's received settings, `payload` their record's text.
void materialize_settings(sqlite::Connection& db, const sync_protocol::State& state, std::string_view payload);
/// The sheet's payload replaced as it is, revision and journal untouched:
/// the back-fill's sheet made the bound account's.
void replace_payload(sqlite::Connection& db, std::string_view sheet_id, std::string_view payload);

/// The sheet view: {id, revision, cable, missing, warnings, admissibleMohm}.
nlohmann::json view(std::string_view sheet_id, std::int64_t revision, const FicheVieCable& cable);
/// A stored payload; Validation "Fiche câble locale illisible." when it does
/// not read as a record.
FicheVieCable decode(std::string_view payload);
/// The error shown for a refusal code of FicheVieCable::change_allowed.
domain::AppError refusal(std::string_view code, const FicheVieCable& proposed);
/// Trims `centreId` and names its centre among those of the sheet's poste;
/// a centre gone from the poste stays on a sheet whose poste and centre did
/// not change. Validation otherwise.
void resolve_centre(const sqlite::Connection& db, std::string_view project_id, FicheVieCable& cable,
                    const FicheVieCable* stored);

/// Erases the sheet and its history; the journal keeps its deletion.
void purge_local(sqlite::Connection& db, std::string_view sheet_id);
/// Whether the journal holds a deletion of the sheet (an operation neither
/// superseded nor refused, or the accepted state).
bool purged(const sqlite::Connection& db, std::string_view sheet_id);
/// Writes a received state: a deletion erases, an invalid record is left
/// aside, a local sheet of the same name is renamed first.
void materialize(sqlite::Connection& db, const sync_protocol::State& received, const FicheVieCable& record);

/// The project deletion's erasure of the project's rows: its cable lives, their
/// history and its settings, inside the caller's transaction, after the
/// tombstone that lets the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace fiches_vie_cables
