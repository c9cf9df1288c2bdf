// src/fiches_maintenance/: the maintenance sheets; served by
// commands/fiches_maintenance.cpp and sheet_exports.cpp, and used by the
// synchronisation.
//
// The maintenance sheets of a project: their tables, the one road by which a
// sheet is created, changed or deleted (list, save, remove, the history's
// rows), the project's maintenance settings, and the routines the
// synchronisation engine calls for received sheets.
//
//   sqlite::Transaction transaction(db);            // the engine's own
//   if (!fiches_maintenance::purged(db, sheet_id))
//     fiches_maintenance::materialize(db, state, record);
//   transaction.commit();
//
// A project holds at most one sheet per poste, sheet type and equipment mark
// (ASCII case ignored). Every routine runs on the connection of a store its
// caller holds, inside the caller's transaction when it writes.
#pragma once

#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "doors/project_access.hpp"
#include "sqlite/sqlite.hpp"

#include <sync_protocol/envelope.hpp>
#include <sync_protocol/fiche_maintenance.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace fiches_maintenance {

using sync_protocol::fiche_maintenance::FicheMaintenance;
using sync_protocol::fiche_maintenance::MaintenanceSettings;

/// Most Unicode scalar values of an equipment mark.
inline constexpr std::size_t max_repere_chars = 80;
/// Most bytes of a sheet document's JSON text that the save writes.
inline constexpr std::size_t max_document_bytes = 4'194'304;
/// Validation for a sheet past max_document_bytes.
domain::AppError sheet_too_large();

/// The answer of the list: {"canEdit", "items" (each {id, revision, sheet},
/// by type then mark), "me", "role", "settings"}, and the first sheet text
/// that dump refuses, to be thrown once the store is let go.
struct Listing {
  std::string text;
  std::exception_ptr refused;
};

/// The project's sheets written as they are read, for `user` of `standing`.
Listing list(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
             project_access::Standing standing);

/// Checks the proposed sheet (type, mark, logo, readings), stamps its authors
/// and writes it with its history row, its operation and its audit event in
/// one transaction. A new sheet (no `id`) takes its poste's name; a stored one
/// must be of the project, at `expected_revision`, of the same type and
/// poste. One sheet per poste, type and mark. The answer {id, revision, sheet}.
nlohmann::json save(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
                    const std::optional<std::string>& id, std::int64_t expected_revision, nlohmann::json sheet);

/// Erases the stored sheet at `expected_revision` (purge_local), its deletion
/// queued when the journal knows it, with its audit event, in one transaction.
void remove(sqlite::Connection& db, const domain::User& user, std::string_view project_id, std::string_view id,
            std::int64_t expected_revision);

/// The rows of a sheet's history for doors::sheet_revisions::read_history (?1 the
/// sheet, ?2 the project): revision, saved_by_name, saved_at, newest first,
/// at most 200.
extern const std::string_view history_query;

/// Stores the project's settings as normalised_settings makes them, with
/// their operation, in one transaction; answers them as stored.
nlohmann::json save_settings(sqlite::Connection& db, std::string_view project_id, const nlohmann::json& typed);

/// The member's string value trimmed of Unicode white space; empty when the
/// member is absent or not a string (or `object` is no object).
std::string text(const nlohmann::json& object, std::string_view key);

/// The central account of the profile binding when bound, else the user's id.
std::string actor(const sqlite::Connection& db, const domain::User& user);
/// The first name, one blank, the last name in full upper case, trimmed.
std::string display_name(const domain::User& user);

/// A stored payload as JSON; Validation "Fiche de maintenance locale
/// illisible." when it does not parse.
nlohmann::json decode(std::string_view payload);

/// Validation "Logo de fiche invalide." unless `value` is absent, null or a
/// text of 64 hexadecimal digits.
void logo_ok(const nlohmann::json* value);

/// An equipment mark of at most 80 scalar values and no control character
/// (general category Cc).
bool repere_ok(std::string_view repere);

/// The settings a save would store from any JSON value: the logo copied, the
/// footers' white space runs made one blank, empty footers dropped, other
/// members dropped; the Validation errors of the settings save in its order.
MaintenanceSettings normalised_settings(const nlohmann::json& settings);

/// The project's settings as stored; {"logoHash": null} without a row or
/// with a payload that is no JSON.
nlohmann::json settings(const sqlite::Connection& db, std::string_view project_id);

/// Erases the sheet, its history and what the journal holds of it that the
/// server settled but its standing deletion, after writing its purge marker
/// (a first date is kept).
void purge_local(sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id);

/// Erases the sheet and its history alone, without a purge marker: the
/// service holds no version of it, and one sent again brings it back.
void erase_local(sqlite::Connection& db, std::string_view sheet_id);

/// Whether the sheet was erased for good here.
bool purged(const sqlite::Connection& db, std::string_view sheet_id);

/// Forgets the sheet's purge marker: the service refused its deletion and
/// the sheet comes back as the service holds it.
void unpurge(sqlite::Connection& db, std::string_view sheet_id);

/// The mark tried at the `attempt`-th rename (from 1): the base cut to 66
/// scalar values, then " (doublon)" or " (doublon n)", trimmed.
std::string rename_candidate(std::string_view repere, std::uint64_t attempt);

/// Gives the local sheet the first free mark among `rename_candidate`'s, a
/// new revision and a history row signed "synchronisation"; queues it again
/// when it is still valid.
void rename_duplicate(sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id,
                      const sync_protocol::State& received);

/// Writes a received state: a deletion purges, a purged sheet or an invalid
/// record is left aside, a local sheet on the same key is renamed first.
void materialize(sqlite::Connection& db, const sync_protocol::State& received, const FicheMaintenance& record);
/// Writes a project's received settings, `payload` their record's text.
void materialize_settings(sqlite::Connection& db, const sync_protocol::State& state, std::string_view payload);
/// The sheet's payload replaced as it is, revision and journal untouched:
/// the back-fill's sheet made the bound account's.
void replace_payload(sqlite::Connection& db, std::string_view sheet_id, std::string_view payload);

/// The project deletion's erasure of the project's rows: its sheets, their
/// history, its settings and purge markers, inside the caller's transaction,
/// after the tombstone that lets the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace fiches_maintenance
