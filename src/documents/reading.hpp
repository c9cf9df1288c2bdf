// Reading the documents of an ITE sheet: the published documents of a
// project or of one sheet, newest first; the draft preview of a sheet or of
// one of its versions through the render cache; and a stored document or a
// draft saved as a PDF file where the user chooses.
//
//   store held:  std::vector<documents::Artifact> all = documents::list(db, project_id, std::nullopt, now);
//   documents::Preview preview = documents::preview_document(state, sheet_id, std::nullopt);
//   // or, a hit answered without the blocking pool:
//   documents::PreviewSource source = documents::preview_source(state, sheet_id, std::nullopt);
//   std::optional<documents::Preview> hit = documents::cached_preview(state, source);
//   documents::ExportSource source = documents::export_source(state, sheet_id, version, artifact_id);
//   ... the save dialog, without the store ...
//   documents::save_export(state, source, chosen_path);
//
// Each takes the store for its reads and again after its unlocked stretch
// (the cache's work, a draft's drawing, the dialog), to check that the same
// user is signed in and still has the project.
#pragma once

#include "documents/cache.hpp"
#include "documents/published.hpp"
#include "shell/app_state.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

/// The project's documents (of the sheet when given), by created_at then
/// revision, both descending; the project access refusal first.
std::vector<Artifact> list(const sqlite::Connection& db, std::string_view project_id,
                           const std::optional<std::string>& sheet_id, std::int64_t now);

/// What a draft preview is drawn from: the signed-in user and the data of
/// the sheet (or of its version), read under the store.
struct PreviewSource {
  std::string user_id;
  IteDocumentData data;
};
PreviewSource preview_source(shell::AppState& state, std::string_view sheet_id, std::optional<std::int64_t> version);

/// The draft PDF of the source as the cache holds it, the same user and the
/// project checked again; none when the cache does not hold it.
std::optional<Preview> cached_preview(shell::AppState& state, const PreviewSource& source);
/// The draft PDF of the source through the cache (drawn on a miss), then the
/// same user and the project checked again.
Preview drawn_preview(shell::AppState& state, const PreviewSource& source,
                      const DocumentRenderer& renderer = IteRenderer());

/// The draft PDF of the sheet (or of its version `version`): the two above;
/// Session "La session a changé." when another user signed in meanwhile.
Preview preview_document(shell::AppState& state, std::string_view sheet_id, std::optional<std::int64_t> version,
                         const DocumentRenderer& renderer = IteRenderer());

/// What an export saves: the PDF, the file name offered, and the project
/// and user checked again before the file is written.
struct ExportSource {
  std::string pdf;
  std::string file_name;
  std::string project_id;
  std::string user_id;
};

/// The stored document `artifact_id` (checked as `archived` checks it),
/// else the draft of the sheet or of its version, drawn without the store
/// and outside the cache; Validation "Enregistrez la fiche avant export."
/// with neither.
ExportSource export_source(shell::AppState& state, const std::optional<std::string>& sheet_id,
                           std::optional<std::int64_t> version, const std::optional<std::string>& artifact_id,
                           const DocumentRenderer& renderer = IteRenderer());

/// "Fiche_<number>_R<revision, two digits at least>.pdf", or "…_BROUILLON.pdf" for a draft.
std::string export_file_name(std::string_view document_number, std::int64_t revision, bool draft);

/// The same user and the project's access checked, the PDF written beside
/// `path` and renamed over it (a failure leaves `path` as it was and no
/// temporary file), the audit event "document_exported".
void save_export(shell::AppState& state, const ExportSource& source, const std::filesystem::path& path);

}  // namespace documents
