// export_ite: one zone or every zone of a project as one PDF or workbook,
// saved where the user chooses. The store is held to gather the zones
// (ite/exports.hpp) and again to write the audit event, never while the
// dialog is open or while the document is drawn and written; the file goes
// through a temporary file beside it, renamed over the chosen one.
//
// open_ite_maintenance: the zone's single-sheet workbook written to a new
// file and handed to the platform's opener (its default application for
// .xlsx). Working alone, the file goes to <data>/exports/ite/ under the
// store; with the central account, the user chooses a place outside the
// profile's encrypted folder, the store released while the dialog is open.
#include "cloud/cloud.hpp"
#include "account/central.hpp"
#include "account/guard.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "doors/gate.hpp"
#include "doors/save_file.hpp"
#include "doors/sheet_files.hpp"
#include "ite/calculation.hpp"
#include "ite/exports.hpp"
#include "ite/maintenance.hpp"
#include "ite/maintenance_pdf.hpp"
#include "platform/folders.hpp"
#include "platform/opener.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace commands::ite {
namespace {

namespace exports = ::ite::exports;

/// The `scope` argument: exactly "zone" or "project".
struct ExportScope {
  bool whole_project = false;
  friend void from_json(const nlohmann::json& json, ExportScope& scope) {
    // A value that is not a string equals neither word, so a number or null reaches the throw too.
    if (json == "zone" || json == "project")
      scope.whole_project = json == "project";
    else
      throw std::invalid_argument("unknown variant, expected `zone` or `project`");
  }
};

/// The `format` argument: exactly "pdf" or "xlsx".
struct ExportFormat {
  // from_json overwrites this default on success, and throws on any other value rather than
  // falling back to PDF.
  bool pdf = true;
  friend void from_json(const nlohmann::json& json, ExportFormat& format) {
    if (json == "pdf" || json == "xlsx")
      format.pdf = json == "pdf";
    else
      throw std::invalid_argument("unknown variant, expected `pdf` or `xlsx`");
  }
  // One source for the dialog filter, the proposed name and the check on the chosen path, so the
  // three cannot disagree.
  std::string extension() const { return pdf ? "pdf" : "xlsx"; }
};

// Runs gather, ask, draw, write, audit in that order. An exception or a cancelled dialog at one
// step leaves out all the later ones, so the audit event implies a written file.
asio::awaitable<std::optional<exports::Exported>> export_ite(shell::App& app, std::string project_id,
                                                              ExportScope scope, ExportFormat format,
                                                              shell::TextMap inputs,
                                                              std::optional<std::string> sheet_id,
                                                              std::optional<std::int64_t> version) {
  shell::AppState& state = doors::sheet_files::state_of(app);
  // The work captures the parameters by reference. They live in this coroutine's frame, which the
  // await keeps alive until the work ends; starting the work without awaiting it would leave them
  // dangling.
  co_return co_await doors::sheet_files::on_blocking_pool(
      app,
      [&]() -> std::optional<exports::Exported> {
        // Everything needed later is returned by value, so nothing refers to the store once it is
        // released. The inputs are moved out here, so this work can run only once.
        auto [user_id, zones, project_name] = doors::locked(state, [&](shell::Store& store) {
          std::string user = security::current(store).id;
          exports::Zones gathered =
              exports::snapshots(store.connection, project_id, scope.whole_project, std::move(inputs), sheet_id,
                                 version, store.clock().unix_seconds());
          std::string name = exports::project_name(store.connection, project_id);
          return std::tuple{std::move(user), std::move(gathered), std::move(name)};
        });
        const std::string extension = format.extension();
        shell::SaveDialog dialog;
        dialog.title = "Exporter les fiches de maintenance";
        dialog.filter_name = format.pdf ? "Document PDF" : "Classeur Excel";
        dialog.extensions = {extension};
        // front() requires at least one zone, so snapshots must not hand back an empty list.
        dialog.file_name = exports::proposed_name(scope.whole_project, project_name, zones.front().first, version,
                                                  extension);
        const std::optional<std::string> chosen = app.ask_save_path(std::move(dialog));
        // Cancelling is an ordinary empty answer: nothing has been drawn, written or audited yet.
        if (!chosen) return std::nullopt;
        const std::optional<std::filesystem::path> path = doors::sheet_files::file_system_path(*chosen);
        if (!path || !path->has_filename()) throw exports::storage();
        // The format was fixed by the caller, so the name must agree with it: a PDF export saved
        // as "zone.xlsx" is refused rather than written under a misleading extension.
        if (!doors::save_file::ends_with_extension(*path, extension))
          throw domain::AppError::validation("Le nom du fichier doit se terminer par ." + extension + ".");
        // Drawn only once the destination is accepted, from the zones gathered earlier. Edits made
        // while the dialog was open do not appear in the file.
        const std::string bytes = format.pdf ? ::ite::maintenance_pdf::render_collection(zones)
                                             : ::ite::maintenance::render_collection(zones);
        // The parent test comes first and short-circuits, so a bare file name is refused before
        // any write is tried.
        if (!path->has_parent_path() ||
            !doors::sheet_files::write_replacing(
                *path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())))
          throw exports::storage();
        // The event names the user read in the first hold, even if the session has changed since.
        // The file is already in place when this runs.
        doors::locked(state, [&](shell::Store& store) {
          database::audit(store.connection, user_id, "ite_file_exported", "project", project_id);
        });
        return exports::Exported{doors::sheet_files::path_text(*path), zones.size()};
      },
      exports::storage_message);
}

// The span does not own the bytes: the string must outlive it and stay unmodified, so a temporary
// is fine only within the same full expression.
std::span<const std::uint8_t> byte_span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The workbook of the zone, with the user and the project to audit.
struct Workbook {
  std::string user_id;
  std::string project_id;
  // The complete workbook in memory, which lets the store be released between drawing and writing.
  std::string bytes;
};

// Must run under the store's lock. It checks the session first, so no zone is read for a caller
// who is not signed in.
Workbook workbook(shell::Store& store, shell::TextMap inputs, const std::optional<std::string>& sheet_id,
                  std::optional<std::int64_t> version) {
  std::string user = security::current(store).id;
  const auto [values, calculation] =
      exports::maintenance_zone(store.connection, std::move(inputs), sheet_id, version, store.clock().unix_seconds());
  // at() throws if the zone carries no projectId, so a workbook without a project to audit is
  // never returned. The nullopt means no logo is drawn.
  return {std::move(user), values.at("projectId"), ::ite::maintenance::render_logo(values, calculation, std::nullopt)};
}

// The write comes first: if it throws, no export is recorded. The caller must hold the store,
// because the audit uses its connection.
void write_audited(shell::Store& store, const std::filesystem::path& path, const Workbook& book) {
  exports::write_new_file(path, byte_span(book.bytes));
  database::audit(store.connection, book.user_id, "ite_maintenance_exported", "project", book.project_id);
}

// The random part gives each export its own name, so opening the same zone twice does not aim at
// the same file.
std::string new_file_name() { return "Fiche-ITE-" + database::random_uuid() + ".xlsx"; }

asio::awaitable<exports::MaintenanceExport> open_ite_maintenance(shell::App& app, shell::TextMap inputs,
                                                                 std::optional<std::string> sheet_id,
                                                                 std::optional<std::int64_t> version) {
  shell::AppState& state = doors::sheet_files::state_of(app);
  co_return co_await doors::sheet_files::on_blocking_pool(
      app,
      [&]() -> exports::MaintenanceExport {
        // Declared outside the locked sections, which fill it in, because the opener needs it
        // after the store is released.
        std::filesystem::path path;
        if (!account::enabled()) {
          const std::filesystem::path root = account::root(app);
          const std::filesystem::path folder = root / "exports" / "ite";
          // Drawing, folder creation, write and audit share a single hold here, since no dialog
          // interrupts them.
          doors::locked(state, [&](shell::Store& store) {
            const Workbook book = workbook(store, std::move(inputs), sheet_id, version);
            std::error_code failed;
            platform::make_folders_below(root, folder, failed);
            if (failed) throw domain::AppError::storage("Dossier des fiches Excel indisponible.");
            path = folder / new_file_name();
            write_audited(store, path, book);
          });
        } else {
          // Drawn before the dialog opens, so the saved copy shows the zone as it was at the
          // click, and an invalid zone fails before the user is asked for a place.
          const Workbook book =
              doors::locked(state, [&](shell::Store& store) { return workbook(store, std::move(inputs), sheet_id, version); });
          shell::SaveDialog dialog;
          dialog.title = "Exporter une copie Excel hors du stockage chiffré";
          dialog.filter_name = "Classeur Excel";
          dialog.extensions = {"xlsx"};
          dialog.file_name = new_file_name();
          const std::optional<std::string> chosen = app.ask_save_path(std::move(dialog));
          // Unlike export_ite, cancelling is an error here, because the result type always carries
          // a path.
          if (!chosen) throw domain::AppError::validation("Export Excel annulé ; la fiche reste conservée.");
          const std::filesystem::path profile = account::root(app);
          doors::locked(state, [&](shell::Store& store) {
            const std::optional<std::filesystem::path> destination = doors::sheet_files::file_system_path(*chosen);
            if (!destination || !destination->has_filename()) throw domain::AppError::storage("Destination invalide");
            // Both conditions share one message. The test happens before anything is written, so a
            // refused place receives no file.
            if (exports::lies_inside(profile, *destination) || !doors::save_file::ends_with_extension(*destination, "xlsx"))
              throw domain::AppError::validation("Choisissez un fichier .xlsx hors du profil protégé.");
            path = *destination;
            write_audited(store, path, book);
          });
        }
        // By now the file is written and audited, so a failing opener must not turn the export
        // into an error. The answer still gives the path, with opened set to false.
        bool opened = true;
        try {
          platform::opener::open(path.string());
        } catch (const std::exception&) {
          opened = false;
        }
        return {doors::sheet_files::path_text(path), opened};
      },
      "L’ouverture de la fiche Excel a été interrompue.");
}

}  // namespace
}  // namespace commands::ite

namespace commands {

void register_ite_export(shell::Registry& registry) {
  // An oversized map is refused while the call is read, before it is built.
  const shell::Cap inputs_cap{"inputs", ::ite::max_read_inputs, ::ite::too_large()};
  // Both commands accept the same inputs map, so they share one cap and one refusal message.
  registry.serve("export_ite", &ite::export_ite, {inputs_cap});
  registry.serve("open_ite_maintenance", &ite::open_ite_maintenance, {inputs_cap});
}

}  // namespace commands
