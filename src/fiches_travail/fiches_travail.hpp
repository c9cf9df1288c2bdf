// src/fiches_travail/: the work sheets and their scans; served by
// commands/fiches_travail.cpp and fiches_travail_scans.cpp, and used by the
// synchronisation.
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
// Beside the commands: what the engine that applies pulled pages calls
// (materialize, purge_local, purged), and the scan and file name helpers.
#pragma once

#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include "sync_protocol/envelope.hpp"
#include "sync_protocol/fiche_travail.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace commands::fiches_travail {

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

}  // namespace commands::fiches_travail
