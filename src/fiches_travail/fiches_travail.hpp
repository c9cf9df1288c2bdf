// src/fiches_travail/: the work sheets and their scans; served by
// commands/fiches_travail.cpp, and used by the synchronisation.
//
// Work sheets: a project's reading sheets ("fiche") and its one reference
// document of equipment and ranges ("consignes"), each a JSON document stored
// whole in `fiches_travail`, with the few members the native side relies on
// checked and stamped, a revision against concurrent edits, the audit trail,
// synchronisation operations of kind "fiche_travail", and permanent deletion.
// A sheet's signed scan is a row of `geo_sources`, tied to the sheet only by
// its document's `scan.sourceId`; it is erased when no sheet refers to it
// any more (an imported scan never saved into a sheet stays).
//
// The store of the commands (list, save, remove) on the project documents'
// save road and of the scans (import_scan, scan_file), what the engine that
// applies pulled pages calls (materialize, purge_local, purged), and the scan
// and file name helpers.
#pragma once

#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include "sync_protocol/envelope.hpp"
#include "sync_protocol/fiche_travail.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fiches_travail {

/// The project's sheets, newest date first, then most recently updated, and
/// its reference document apart: {"canEdit", "consignes" (null without one),
/// "items"}.
nlohmann::json list(const sqlite::Connection& db, std::string_view project_id, const domain::User& user);

/// Checks the proposed sheet or reference document, stamps its authors (those
/// of its creation kept) and writes it with its operation, the scan it drops
/// and its audit event in one transaction. A new sheet (no `id`) takes a
/// fresh id, the reference document always its derived one; a stored one
/// must be of the project and type, at `expected_revision`. The answer {doc,
/// id, revision}.
nlohmann::json save(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
                    const std::optional<std::string>& id, std::int64_t expected_revision, nlohmann::json doc);

/// Stores a picked scan's bytes (30 MiB at most, PDF, PNG or JPEG by their
/// first bytes) as a new `geo_sources` row of the project, in one savepoint;
/// the answer is the scan object a document names: {addedAt, addedBy, hash,
/// mime, name, size, sourceId}.
nlohmann::json import_scan(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
                           std::string_view name, std::span<const std::uint8_t> bytes);

/// The answer {"data": the scan's bytes in base64, "mime"}; Validation when
/// the project holds no such scan yet.
std::string scan_file(const sqlite::Connection& db, std::string_view project_id, std::string_view source_id);

/// Erases the stored sheet (never the reference document) at
/// `expected_revision` with its scan, its deletion queued and its audit event,
/// in one transaction.
void remove(sqlite::Connection& db, const domain::User& user, std::string_view project_id, std::string_view id,
            std::int64_t expected_revision);

/// The refusal of a reference document one of whose CDV, BSP or DCV rows has
/// no name (`zone` blank or no text): the family, the row's poste and its
/// line among the rows of that poste and those without one (among those
/// without one, for a row without a poste). None when every row is named.
std::optional<std::string> nameless_row(const nlohmann::json& doc);

/// The id of a project's reference document, the same on every workstation:
/// the project's UUID bytes, each xor-ed with those of "oseevp-ofstjmi-h".
std::string reference_id(const common::Uuid& project);

/// Writes a received version: a deletion erases the sheet and its scan
/// (purge_local); an invalid record is Validation "Fiche de travail reçue
/// invalide."; a scan the stored version named and this one drops is erased;
/// then the row is inserted, or updated with its local revision grown by one
/// and its project and type kept.
void materialize(sqlite::Connection& db, const sync_protocol::State& state,
                 const sync_protocol::fiche_travail::FicheTravail& sheet);

/// Erases the sheet's row and the scan its document names; no row is no error.
void purge_local(sqlite::Connection& db, std::string_view id);

/// Whether the sheet is deleted, by a local deletion still journalled or by a
/// stored base state, and must not be written back.
bool purged(const sqlite::Connection& db, std::string_view id);

/// Erases one scan: its received chunks and its source row.
void purge_scan(sqlite::Connection& db, std::string_view project_id, std::string_view source_id);

/// The stored document; Validation "Fiche de travail locale illisible." when
/// the payload is not JSON.
nlohmann::json decode(std::string_view payload);

/// The source id of the signed scan a document names, if any.
std::optional<std::string> scan_of(const nlohmann::json& doc);

/// The `date` member when it is a text, else none.
std::optional<std::string> date_of(const nlohmann::json& doc);

/// A scan's type read from its first bytes: the extension and MIME type.
struct ScanKind {
  std::string_view extension;
  std::string_view mime;
  friend bool operator==(const ScanKind&, const ScanKind&) = default;
};

/// PDF ("%PDF-"), PNG or JPEG by their leading bytes, tried in that order.
std::optional<ScanKind> scan_kind(std::string_view bytes);

/// The stored name of a scan picked as `name`: the stem (before the last
/// "."), its first 200 characters with unsafe ones replaced by "_", trimmed,
/// "Fiche signée" when empty, then "." and the detected extension.
std::string scan_name(std::string_view name, const ScanKind& kind);

/// The PDF file name proposed for the front end's hint: unsafe characters
/// replaced by "_", trimmed, leading dots dropped, at most 150 characters,
/// "Fiche de travail" when nothing is left, ".pdf" appended when missing.
std::string file_name(std::string_view hint);

/// Validation for a sheet its record refuses, past its size among others.
domain::AppError invalid_sheet();

/// The project deletion's erasure of the project's rows: its work sheets,
/// inside the caller's transaction, after the tombstone that lets the retained
/// history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace fiches_travail
