// The zones an ITE export prints and the names it proposes: one zone (the
// form's current inputs, or a frozen version of a saved sheet) or every
// zone of a project as stored, each a pair of inputs and calculation for
// the sheet writers; and the zone of a maintenance workbook copy, with the
// new file it is written to.
//
//   store held:  const auto zones = ite::exports::snapshots(db, project, false, inputs, sheet_id, version, now);
//   const std::string name = ite::exports::proposed_name(false, project_name, zones[0].first, version, "pdf");
//   store held:  const auto zone = ite::exports::maintenance_zone(db, inputs, sheet_id, version, now);
//   ite::exports::write_new_file(folder / name, bytes);   // 0600, never over an existing file
//
// Refusals are AppError, database failures sqlite::Error.
#pragma once

#include "common/record.hpp"
#include "domain/app_error.hpp"
#include "ite/calculation.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ite::exports {

using Zones = std::vector<std::pair<Inputs, Calculation>>;

/// The reply of export_ite when a file was written.
struct Exported {
  std::string path;
  std::uint64_t zone_count = 0;
  static const common::Record<Exported>& record();
  friend bool operator==(const Exported& a, const Exported& b) { return common::record_equal(a, b); }
};

inline constexpr std::string_view storage_message =
    "Impossible d’enregistrer l’export. Vérifiez le dossier choisi et l’espace disponible.";

/// The project's sheets by title without regard to ASCII case, then id,
/// with their stored calculations; or the one zone of the form (calculated
/// now) or of the sheet's version `version`, the project's name and number
/// added where absent.
Zones snapshots(const sqlite::Connection& db, std::string_view project_id, bool whole_project, Inputs inputs,
                const std::optional<std::string>& sheet_id, std::optional<std::int64_t> version, std::int64_t now);

/// The name of the project, "" without its row.
std::string project_name(const sqlite::Connection& db, std::string_view project_id);

/// At most the first 70 characters, each but a letter, a digit, a space,
/// "-" and "_" turned into "-", trimmed; "Zone" when nothing is left.
std::string file_label(std::string_view text);

/// "Fiches-ITE-<project label>" for a whole project, else
/// "Fiche-ITE-<zone label>" and "-v<version>" when one is shown; then "."
/// and `extension`.
std::string proposed_name(bool whole_project, std::string_view project_name, const Inputs& zone,
                          std::optional<std::int64_t> version, std::string_view extension);

/// Storage storage_message, whatever failed on the file's way.
domain::AppError storage();

/// The reply of open_ite_maintenance.
struct MaintenanceExport {
  std::string path;
  bool opened = false;
  static const common::Record<MaintenanceExport>& record();
  friend bool operator==(const MaintenanceExport& a, const MaintenanceExport& b) { return common::record_equal(a, b); }
};

/// The zone of a workbook copy: the sheet's version `version` as stored
/// (its project named from the sheet when the stored inputs do not), or the
/// form's inputs calculated now; the project's name and number added where
/// absent. Validation "Version introuvable.", "Sélectionnez un chantier.",
/// "Chantier introuvable.".
std::pair<Inputs, Calculation> maintenance_zone(const sqlite::Connection& db, Inputs inputs,
                                                const std::optional<std::string>& sheet_id,
                                                std::optional<std::int64_t> version, std::int64_t now);

/// Creates `path` (owner read and write only) holding `bytes`, through the
/// one writer, so the path never holds part of them; Storage "Choisissez un
/// nouveau fichier ; aucune copie existante n’est remplacée." when it exists
/// or cannot be made, Storage "Export Excel incomplet ; la fiche source reste
/// conservée." when the write fails.
void write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

/// Whether `chosen` lies in `folder` or below it, both taken with links
/// resolved (so a link into the folder is inside too).
bool lies_inside(const std::filesystem::path& folder, const std::filesystem::path& chosen);

}  // namespace ite::exports
