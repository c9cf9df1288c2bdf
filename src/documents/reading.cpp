/*
 * Lists a project's published documents, previews sheets and exports PDFs, drawing only while the
 * store is released. What is read under the first lock travels in a PreviewSource or ExportSource
 * with the user and the project it was read for. When the store is taken again, check_again
 * compares the user and asks for project access afresh, so a change during the unlocked stretch
 * stops the reply or the file. The order is therefore preview_source, then cached_preview or
 * drawn_preview; and export_source, then save_export.
 */
#include "documents/reading.hpp"

#include "database/audit.hpp"
#include "documents/failure.hpp"
#include "doors/gate.hpp"
#include "doors/sheet_files.hpp"
#include "doors/project_access.hpp"
#include "shell/security_session.hpp"

#include <fmt/format.h>

#include <span>
#include <string>
#include <utility>

namespace documents {

namespace {

constexpr std::string_view session_changed = "La session a changé.";

// After an unlocked stretch: the same user, still allowed on the project.
void check_again(shell::Store& store, std::string_view user_id, std::string_view project_id) {
  if (security::current(store).id != user_id) throw domain::AppError::session(std::string(session_changed));
  project_access::require(store.connection, project_id, store.clock().unix_seconds());
}

}  // namespace

std::vector<Artifact> list(const sqlite::Connection& db, std::string_view project_id,
                           const std::optional<std::string>& sheet_id, std::int64_t now) {
  project_access::require(db, project_id, now);
  // A null sheet_id binds NULL to ?2, which makes the condition true for every row of the project;
  // otherwise only that sheet's rows match. The newest come first, and the revision decides
  // between equal stamps.
  static const std::string listed = "SELECT " + std::string(artifact_columns) +
                                    " FROM document_artifacts WHERE project_id=?1 AND (?2 IS NULL OR sheet_id=?2) "
                                    "ORDER BY created_at DESC,revision DESC";
  const sqlite::CachedStatement rows = db.cached(listed);
  rows->bind(1, project_id).bind(2, sheet_id);
  std::vector<Artifact> documents;
  while (rows->step()) documents.push_back(artifact(*rows));
  return documents;
}

// User and data are read under one lock, so the user id that enters the cache key is the one the
// data was loaded for.
PreviewSource preview_source(shell::AppState& state, std::string_view sheet_id, std::optional<std::int64_t> version) {
  return doors::locked(state, [&](shell::Store& store) {
    std::string user = security::current(store).id;
    return PreviewSource{std::move(user), load_data(store.connection, sheet_id, version, store.clock().unix_seconds())};
  });
}

// The cache is searched without the store. A miss returns at once, with nothing to protect; a hit
// is handed over only after the user and the access are checked again.
std::optional<Preview> cached_preview(shell::AppState& state, const PreviewSource& source) {
  std::optional<Preview> preview = cache_hit(source.data, source.user_id);
  if (preview)
    doors::locked(state, [&](shell::Store& store) { check_again(store, source.user_id, source.data.project_id); });
  return preview;
}

Preview drawn_preview(shell::AppState& state, const PreviewSource& source, const DocumentRenderer& renderer) {
  Preview preview = cached_render(source.data, source.user_id, renderer);
  // Drawing can take long enough for the session or the access to change. A refusal here throws,
  // so the finished preview is not returned.
  doors::locked(state, [&](shell::Store& store) { check_again(store, source.user_id, source.data.project_id); });
  return preview;
}

Preview preview_document(shell::AppState& state, std::string_view sheet_id, std::optional<std::int64_t> version,
                         const DocumentRenderer& renderer) {
  return drawn_preview(state, preview_source(state, sheet_id, version), renderer);
}

// Number "ITE-2031-ab12" at revision 3 gives "Fiche_ITE-2031-ab12_R03_BROUILLON.pdf" as a draft
// and "Fiche_ITE-2031-ab12_R03.pdf" when published. Two digits are a minimum: revision 120 gives
// "R120".
std::string export_file_name(std::string_view document_number, std::int64_t revision, bool draft) {
  return fmt::format("Fiche_{}_R{:02}{}", document_number, revision, draft ? "_BROUILLON.pdf" : ".pdf");
}

// An artifact id wins over a sheet id: the stored PDF is then returned as it is, and the version
// and the renderer go unused.
ExportSource export_source(shell::AppState& state, const std::optional<std::string>& sheet_id,
                           std::optional<std::int64_t> version, const std::optional<std::string>& artifact_id,
                           const DocumentRenderer& renderer) {
  // Filled only on the sheet path; its presence tells the code after the lock that a PDF is still
  // to be drawn.
  std::optional<IteDocumentData> draft;
  ExportSource source = doors::locked(state, [&](shell::Store& store) {
    ExportSource found;
    found.user_id = security::current(store).id;
    sqlite::Connection& db = store.connection;
    const std::int64_t now = store.clock().unix_seconds();
    if (artifact_id) {
      sqlite::Statement row =
          db.prepare("SELECT document_number,revision,project_id FROM document_artifacts WHERE id=?1");
      row.bind(1, *artifact_id);
      if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no published document");
      found.file_name = export_file_name(row.strict_text(0), row.strict_int(1), false);
      found.project_id = row.strict_text(2);
      // No access check is needed beside this call, as archived makes its own; on the draft path
      // load_data does.
      found.pdf = archived(db, *artifact_id, now);
    } else if (!sheet_id) {
      throw domain::AppError::validation("Enregistrez la fiche avant export.");
    } else {
      draft = load_data(db, *sheet_id, version, now);
      found.file_name = export_file_name(draft->document_number, draft->revision, true);
      found.project_id = draft->project_id;
    }
    return found;
  });
  // Drawn with the store released and straight by the renderer, so a draft export neither reads
  // nor fills the preview cache.
  if (draft) source.pdf = renderer.render(*draft);
  return source;
}

void save_export(shell::AppState& state, const ExportSource& source, const std::filesystem::path& path) {
  doors::locked(state, [&](shell::Store& store) {
    check_again(store, source.user_id, source.project_id);
    // A bare name such as "a.pdf" has no parent, and a root such as "/" is its own parent; neither
    // names a file inside a folder.
    if (!path.has_parent_path() || path.parent_path() == path) throw fail("parent");
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(source.pdf.data()), source.pdf.size());
    if (!doors::sheet_files::write_replacing(path, bytes)) throw fail("the PDF was not written in place");
    // Written after the file is in place, so a failed write leaves no export event.
    database::audit(store.connection, source.user_id, "document_exported", "document", std::nullopt);
  });
}

}  // namespace documents
