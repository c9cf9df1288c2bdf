// The notebook's PDF and workbook, drawn by the front end, saved where the
// user chooses: the bytes checked first, then the notebook and the user's
// standing on its project (the store released before the dialog), then the
// one "save as" road. Nothing is stored, audited or journalled.
#include "cahier_vt/cahier_vt.hpp"
#include "doors/file_names.hpp"
#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "doors/save_file.hpp"
#include "domain/app_error.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <string_view>

namespace commands {
namespace {

using domain::AppError;

constexpr std::size_t max_export_bytes = 134'217'728;

// The words of one exported format.
struct Format {
  std::string_view extension;
  std::string_view filter_name;
  std::string_view article;  // "du PDF", "du classeur"
  std::string_view magic;
  std::string_view invalid;
};

constexpr Format pdf{"pdf", "Document PDF", "du PDF", "%PDF-", "PDF du cahier invalide."};
constexpr Format workbook{"xlsx", "Classeur Excel", "du classeur", "PK\x03\x04", "Classeur du cahier invalide."};

void check_bytes(const shell::Bytes& bytes, const Format& format) {
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (bytes.size() < format.magic.size() || bytes.size() > max_export_bytes || !head.starts_with(format.magic))
    throw AppError::validation(std::string(format.invalid));
}

asio::awaitable<std::optional<std::string>> save_export(shell::App& app, std::string_view cahier_id,
                                                        shell::Bytes bytes, std::string_view file_name,
                                                        const Format& format) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  const bool administrator = projects::signed_in_administrator(*state);
  doors::locked(*state, [&](shell::Store& store) {
    security::current(store);
    const std::int64_t now = store.clock().unix_seconds();
    const cahier_vt::Stored stored = cahier_vt::load(store.connection, cahier_id, now);
    project_access::require_manager(store.connection, stored.project, administrator, now);
  });
  shell::SaveDialog dialog{"Exporter le cahier VT", std::string(format.filter_name), {std::string(format.extension)},
                           doors::file_names::export_file_name(file_name, format.extension)};
  const std::string article(format.article);
  doors::save_file::Refusals refusals{
      .invalid_path = "Chemin d’export invalide.",
      .extension = std::string(format.extension),
      .wrong_extension = "Le fichier doit se terminer par ." + std::string(format.extension) + ".",
      .no_folder = "Dossier de destination invalide.",
      .write_failure = "Écriture " + article + " impossible.",
      .rename_failure = "Enregistrement " + article + " impossible.",
      .interrupted = "Export interrompu."};
  co_return co_await doors::save_file::save_as(app, std::move(dialog), std::move(bytes), std::move(refusals));
}

asio::awaitable<std::optional<std::string>> cahier_vt_save_pdf(shell::App& app, std::string cahier_id,
                                                               shell::Bytes bytes, std::string file_name) {
  check_bytes(bytes, pdf);
  co_return co_await save_export(app, cahier_id, std::move(bytes), file_name, pdf);
}

asio::awaitable<std::optional<std::string>> cahier_vt_save_excel(shell::App& app, std::string cahier_id,
                                                                 shell::Bytes bytes, std::string file_name) {
  check_bytes(bytes, workbook);
  co_return co_await save_export(app, cahier_id, std::move(bytes), file_name, workbook);
}

}  // namespace

void register_cahier_vt_files(shell::Registry& registry) {
  registry.serve("cahier_vt_save_pdf", &cahier_vt_save_pdf);
  registry.serve("cahier_vt_save_excel", &cahier_vt_save_excel);
}

}  // namespace commands
