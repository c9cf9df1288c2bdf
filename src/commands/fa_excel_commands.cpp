// The « Suivi FA » workbook commands: fa_export_excel writes one series of a
// project's sheets into the workbook built under the store and saved where
// the user chooses once the store is released; fa_import_excel
// (fiches_anomalie/fa_excel_import.cpp) reads a site's table before taking
// the store, then creates in one transaction the sheets whose numbers are
// free.
#include "fiches_anomalie/fa_excel.hpp"
#include "fiches_anomalie/fiches_anomalie.hpp"
#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "doors/sheet_files.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <cstdint>

namespace commands::fiches_anomalie {
namespace {

namespace fa_excel = ::fiches_anomalie::fa_excel;

constexpr std::string_view controles = "controles";

struct Export {
  // The workbook's binary content, which may contain zero bytes: use its size, never a terminator.
  std::string bytes;
  std::string file_name;
};

asio::awaitable<std::optional<std::string>> fa_export_excel(shell::App& app, std::string project_id,
                                                            std::optional<std::string> register_name) {
  // An empty optional does not equal "controles", so a missing name selects "vt". Any other name
  // does too: "abc" exports the VT series and is not refused.
  const std::string_view series = register_name == controles ? controles : "vt";
  shell::AppState& state = doors::sheet_files::state_of(app);
  // Asked before the store is taken; the answer travels into the Writer used under the lock.
  const bool administrator = projects::signed_in_administrator(state);
  // The result owns its bytes and file name, so nothing refers to the store once it is released
  // and the dialog can stay open without holding it.
  const Export made = doors::locked(state, [&](shell::Store& store) {
    const ::fiches_anomalie::Writer writer{security::current(store), administrator, store.clock().unix_seconds()};
    sqlite::Connection& db = store.connection;
    project_access::require(db, project_id, writer.now);
    std::vector<::fiches_anomalie::FicheAnomalie> taken_over;
    // Covers the whole project, hence the filter on the exported series. It runs before
    // series_sheets so that whatever it records is part of that reading; the sheets it hands back
    // go to export_rows separately.
    for (::fiches_anomalie::Reprise& refused : ::fiches_anomalie::record_reprises(db, writer, project_id))
      if (refused.fa.series() == series) taken_over.push_back(std::move(refused.fa));
    const std::vector<::fiches_anomalie::FicheAnomalie> stored = ::fiches_anomalie::series_sheets(db, project_id, series);
    const std::string number = ::fiches_anomalie::project_number(db, project_id);
    const std::string company = ::fiches_anomalie::company(db, project_id);
    // With the number "P12", left unchanged by safe_name, the proposed name is "Suivi FA VT
    // P12.xlsx".
    return Export{fa_excel::workbook(fa_excel::export_rows(stored, taken_over, company)),
                  std::string("Suivi FA ") + (series == controles ? "contrôles" : "VT") + " " +
                      doors::sheet_files::safe_name(number) + ".xlsx"};
  });
  shell::SaveDialog dialog{"Exporter le suivi des FA", "Classeur Excel", {"xlsx"}, made.file_name};
  co_return co_await doors::sheet_files::on_blocking_pool(
      app,
      [&app, &dialog, &made] {
        // A view over `made.bytes`, without a copy. `made` and `dialog` live in the suspended
        // coroutine's frame while the pool works.
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(made.bytes.data()), made.bytes.size());
        return doors::sheet_files::save_where_chosen(app, std::move(dialog), bytes, "Écriture du classeur impossible.",
                                              "Chemin d’export invalide.");
      },
      "Export interrompu.");
}

}  // namespace
}  // namespace commands::fiches_anomalie

namespace commands {

void register_fa_excel(shell::Registry& registry) {
  registry.serve("fa_export_excel", &fiches_anomalie::fa_export_excel);
  registry.serve("fa_import_excel", &::fiches_anomalie::fa_excel::import_workbook);
}

}  // namespace commands
