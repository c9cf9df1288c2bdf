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
#include "sqlite/sqlite.hpp"

#include <sync_protocol/envelope.hpp>
#include <sync_protocol/fiche_vie_cable.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace commands::fiches_vie_cables {

using sync_protocol::fiche_vie_cable::CableSettings;
using sync_protocol::fiche_vie_cable::CableType;
using sync_protocol::fiche_vie_cable::FicheVieCable;

/// The catalogue in display order: kind descending, count, name (bytes).
std::vector<CableType> types(const sqlite::Connection& db);
/// The project's settings; the default without a row or a readable payload.
CableSettings settings(const sqlite::Connection& db, std::string_view project_id);
/// Applies one received type: a deletion removes its row, an invalid type is
/// ignored, and of two types of one name (NOCASE) the smaller id keeps it.
void materialize_type(sqlite::Connection& db, const CableType& received);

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
/// Whether the journal holds a deletion of the sheet (an operation not
/// superseded, or the accepted state).
bool purged(const sqlite::Connection& db, std::string_view sheet_id);
/// Writes a received state: a deletion erases, an invalid record is left
/// aside, a local sheet of the same name is renamed first.
void materialize(sqlite::Connection& db, const sync_protocol::State& received, const FicheVieCable& record);

}  // namespace commands::fiches_vie_cables
