/*
 * Gathers what an ITE export needs in three separate steps: zones read from the database or
 * calculated from the form, a file name built from their texts, and finished bytes put into a new
 * file. A stored zone keeps the calculation saved beside its inputs, while form inputs go through
 * calculate at the moment of export. The zone readers run several queries without a transaction of
 * their own, so the caller holds the store for the whole call. No state passes between the steps
 * except through arguments and results.
 */
#include "ite/exports.hpp"

#include "common/text.hpp"
#include "ite/sheets.hpp"
#include "local_storage/replace_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace ite::exports {

const common::Record<Exported>& Exported::record() {
  // Built on the first call and shared afterwards; the language initialises a local static once
  // even when threads race for it.
  static const common::Record<Exported> record{"Exported",
                                               {
                                                   common::required("path", &Exported::path),
                                                   common::required("zoneCount", &Exported::zone_count),
                                               },
                                               common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

namespace {

domain::AppError invalid(std::string_view message) { return domain::AppError::validation(std::string(message)); }

// The stored texts of a row as one zone, used as stored.
std::pair<Inputs, Calculation> stored_zone(const sqlite::Statement& row) {
  // Columns are taken by position, so each SELECT feeding this must list input_json first and
  // result_json second.
  return {sheets::decode<Inputs>(row.column_view(0)), sheets::decode<Calculation>(row.column_view(1))};
}

}  // namespace

// With whole_project set, inputs, sheet_id and version are ignored, and the stored zones are
// returned without the project's name and number being added.
Zones snapshots(const sqlite::Connection& db, std::string_view project_id, bool whole_project, Inputs inputs,
                const std::optional<std::string>& sheet_id, std::optional<std::int64_t> version, std::int64_t now) {
  sqlite::Statement project = db.prepare("SELECT name,number FROM projects WHERE id=?1");
  project.bind(1, project_id);
  if (!project.step()) throw invalid("Chantier introuvable.");
  Zones zones;
  if (whole_project) {
    sqlite::Statement rows = db.prepare(
        "SELECT input_json,result_json FROM ite_sheets WHERE project_id=?1 AND deleted_at IS NULL "
        "ORDER BY title COLLATE NOCASE,id");
    rows.bind(1, project_id);
    while (rows.step()) zones.push_back(stored_zone(rows));
    if (zones.empty()) throw invalid("Ce chantier ne contient aucune zone à exporter.");
    return zones;
  }
  // The version query below filters on the sheet alone, so this check is what keeps a sheet of
  // another project out of the export. It also applies when the form is exported with a sheet_id
  // and no version.
  if (sheet_id) {
    const sheets::Sheet sheet = sheets::read(db, *sheet_id, now);
    if (sheet.project_id != project_id) throw invalid("Cette zone appartient à un autre chantier.");
  }
  if (version) {
    if (!sheet_id) throw invalid("Version introuvable.");
    sqlite::Statement row = db.prepare("SELECT input_json,result_json FROM ite_versions WHERE sheet_id=?1 AND version=?2");
    row.bind(1, *sheet_id).bind(2, *version);
    if (!row.step()) throw invalid("Version introuvable.");
    zones.push_back(stored_zone(row));
  } else {
    // The form must name the same project byte for byte; nothing is trimmed here.
    const auto named = inputs.find("projectId");
    if (named == inputs.end() || named->second != project_id) throw invalid("Sélectionnez la zone de ce chantier.");
    // Calculated before the move empties inputs, and before the project's name and number join the
    // map, so these two do not count towards max_inputs: a form of 90 entries may leave with 92.
    Calculation calculation = calculate(inputs);
    zones.emplace_back(std::move(inputs), std::move(calculation));
  }
  // Exactly one zone is present here. try_emplace leaves an entry that already exists, even an
  // empty one, so a frozen version keeps the project name it was saved with. The project statement
  // must still stand on its row.
  Inputs& zone = zones.front().first;
  zone.try_emplace("projectName", project.column_text(0));
  zone.try_emplace("projectNumber", project.column_text(1));
  return zones;
}

std::string file_label(std::string_view text) {
  std::u32string characters = common::to_code_points(text);
  // Cut by code points, not bytes, so an accented letter is never split. The cut comes before the
  // trimming, so a label may end up shorter than 70.
  if (characters.size() > 70) characters.resize(70);
  for (char32_t& c : characters)
    if (!common::is_alphanumeric(c) && c != U' ' && c != U'-' && c != U'_') c = U'-';
  // Only spaces count as blank: "///" has already become "---" and stays, while "   " gives
  // "Zone".
  const std::size_t first = characters.find_first_not_of(U' ');
  if (first == std::u32string::npos) return "Zone";
  // For " A/1 ", now " A-1 ", first is 1 and the last non-space 3, so 3 + 1 - 1 = 3 characters
  // remain: "A-1".
  return common::from_code_points(std::u32string_view(characters).substr(first, characters.find_last_not_of(U' ') + 1 - first));
}

std::string project_name(const sqlite::Connection& db, std::string_view project_id) {
  return db.query_optional_text("SELECT name FROM projects WHERE id=?1", project_id).value_or("");
}

std::string proposed_name(bool whole_project, std::string_view project_name, const Inputs& zone,
                          std::optional<std::int64_t> version, std::string_view extension) {
  // The version plays no part here, and an empty project name gives "Fiches-ITE-Zone.pdf".
  if (whole_project) return fmt::format("Fiches-ITE-{}.{}", file_label(project_name), extension);
  const auto named = zone.find("zone");
  // A zone "Z 1/2" at version 3 with extension "pdf" becomes "Fiche-ITE-Z 1-2-v3.pdf".
  std::string name = "Fiche-ITE-" + file_label(named == zone.end() ? "Zone" : std::string_view(named->second));
  if (version) name += fmt::format("-v{}", *version);
  return name + "." + std::string(extension);
}

domain::AppError storage() { return domain::AppError::storage(std::string(storage_message)); }

const common::Record<MaintenanceExport>& MaintenanceExport::record() {
  static const common::Record<MaintenanceExport> record{"MaintenanceExport",
                                                        {
                                                            common::required("path", &MaintenanceExport::path),
                                                            common::required("opened", &MaintenanceExport::opened),
                                                        },
                                                        common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

// Unlike snapshots, no project is passed in: it comes from the zone's own projectId, so that entry
// has to be settled before the project is looked up. Without a version, sheet_id is not used.
std::pair<Inputs, Calculation> maintenance_zone(const sqlite::Connection& db, Inputs inputs,
                                                const std::optional<std::string>& sheet_id,
                                                std::optional<std::int64_t> version, std::int64_t now) {
  std::pair<Inputs, Calculation> zone;
  if (version) {
    if (!sheet_id) throw invalid("Version introuvable.");
    sqlite::Statement row = db.prepare("SELECT input_json,result_json FROM ite_versions WHERE sheet_id=?1 AND version=?2");
    row.bind(1, *sheet_id).bind(2, *version);
    if (!row.step()) throw invalid("Version introuvable.");
    zone.first = sheets::decode<Inputs>(row.column_view(0));
    // The project frozen with the version wins over the sheet's present one; the sheet is read
    // only when the stored inputs have no projectId.
    if (!zone.first.contains("projectId"))
      if (const std::optional<std::string> project = sheets::read(db, *sheet_id, now).project_id)
        zone.first.emplace("projectId", *project);
    zone.second = sheets::decode<Calculation>(row.column_view(1));
  } else {
    zone.second = calculate(inputs);
    zone.first = std::move(inputs);
  }
  const auto named = zone.first.find("projectId");
  // Reached by a form without a project, and by a version whose inputs and sheet both lack one.
  if (named == zone.first.end()) throw invalid("Sélectionnez un chantier.");
  sqlite::Statement project = db.prepare("SELECT name,number FROM projects WHERE id=?1");
  project.bind(1, named->second);
  if (!project.step()) throw invalid("Chantier introuvable.");
  zone.first.try_emplace("projectName", project.column_text(0));
  zone.first.try_emplace("projectNumber", project.column_text(1));
  return zone;
}

void write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  switch (local_storage::replace_file(path, bytes, {.mode = 0600, .over_existing = false})) {
    case local_storage::Replaced::done: return;
    // Both outcomes share one message because choosing another path answers either.
    case local_storage::Replaced::not_created:
    case local_storage::Replaced::exists:
      throw domain::AppError::storage("Choisissez un nouveau fichier ; aucune copie existante n’est remplacée.");
    // These leave the switch for the throw below. With no default label, a compiler can warn when
    // Replaced gains an outcome that is not handled here.
    case local_storage::Replaced::not_written:
    case local_storage::Replaced::not_renamed:
    case local_storage::Replaced::not_synced: break;
  }
  throw domain::AppError::storage("Export Excel incomplet ; la fiche source reste conservée.");
}

bool lies_inside(const std::filesystem::path& folder, const std::filesystem::path& chosen) {
  std::error_code failed;
  // weakly_canonical accepts a path whose last parts do not exist yet, so the folder need not have
  // been created.
  std::filesystem::path base = std::filesystem::weakly_canonical(folder, failed);
  if (failed) return true;  // what cannot be resolved is not shown to be outside
  // A trailing separator would add an empty last component that no component of place matches, so
  // "/data/app/" is reduced to "/data/app".
  if (!base.has_filename()) base = base.parent_path();
  const std::filesystem::path place = std::filesystem::weakly_canonical(chosen.parent_path(), failed);
  if (failed) return true;
  // Compares whole components, not characters: with base "/data/app", "/data/app/x" uses up base
  // and is inside, "/data/application" differs at the last component, and "/data" ends too early.
  return std::mismatch(base.begin(), base.end(), place.begin(), place.end()).first == base.end();
}

}  // namespace ite::exports
