// The « Suivi FA » workbook commands: fa_export_excel writes one series of a
// project's sheets into the workbook built under the store and saved where
// the user chooses once the store is released; fa_import_excel reads a
// site's table before taking the store, then creates in one transaction the
// sheets whose numbers are free.
#include "fiches_anomalie/fa_excel.hpp"
#include "fiches_anomalie/fiches_anomalie.hpp"
#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "doors/sheet_files.hpp"
#include "database/stamps.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <common/uuid.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace commands::fa_excel {
namespace {

using domain::AppError;

constexpr std::string_view controles = "controles";

struct Export {
  std::string bytes;
  std::string file_name;
};

std::string project_number(const sqlite::Connection& db, std::string_view project_id) {
  const std::optional<std::string> number = db.query_optional_text("SELECT number FROM projects WHERE id=?1", project_id);
  if (!number) throw sqlite::Error(sqlite::Error::no_row, "project row missing");
  return *number;
}

asio::awaitable<std::optional<std::string>> fa_export_excel(shell::App& app, std::string project_id,
                                                            std::optional<std::string> register_name) {
  const std::string_view series = register_name == controles ? controles : "vt";
  shell::AppState& state = sheet_files::state_of(app);
  const bool administrator = projects::signed_in_administrator(state);
  const Export made = locked(state, [&](shell::Store& store) {
    const fiches_anomalie::Writer writer{security::current(store), administrator, store.clock().unix_seconds()};
    sqlite::Connection& db = store.connection;
    project_access::require(db, project_id, writer.now);
    std::vector<FicheAnomalie> taken_over;
    for (fiches_anomalie::Reprise& refused : fiches_anomalie::record_reprises(db, writer, project_id))
      if (refused.fa.series() == series) taken_over.push_back(std::move(refused.fa));
    const std::vector<FicheAnomalie> stored = fiches_anomalie::series_sheets(db, project_id, series);
    const std::string number = project_number(db, project_id);
    return Export{workbook(export_rows(stored, taken_over, fiches_anomalie::company(db, project_id))),
                  std::string("Suivi FA ") + (series == controles ? "contrôles" : "VT") + " " +
                             sheet_files::safe_name(number) + ".xlsx"};
  });
  shell::SaveDialog dialog{"Exporter le suivi des FA", "Classeur Excel", {"xlsx"}, made.file_name};
  co_return co_await sheet_files::on_blocking_pool(
      app,
      [&app, &dialog, &made] {
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(made.bytes.data()), made.bytes.size());
        return sheet_files::save_where_chosen(app, std::move(dialog), bytes, "Écriture du classeur impossible.",
                                              "Chemin d’export invalide.");
      },
      "Export interrompu.");
}

// The whole file, read only once its size is known to be within the bound.
std::string workbook_file(const std::string& path) {
  const AppError unreadable = AppError::validation("Fichier illisible.");
  if (path.find('\0') != std::string::npos) throw unreadable;
  // O_NONBLOCK: a FIFO cannot hold the open; what was opened is checked by
  // its descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw unreadable;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) throw unreadable;
  if (static_cast<std::uint64_t>(status.st_size) > max_workbook_bytes)
    throw AppError::validation("Classeur trop volumineux (20 Mo au plus).");
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw unreadable;
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

struct Summary {
  std::int32_t imported = 0;
  std::int32_t skipped = 0;
  std::int32_t invalid = 0;
};

}  // namespace

nlohmann::json import_workbook(shell::AppState& state, std::string project_id, std::string path) {
  const std::vector<Row> rows = sheet_rows(workbook_file(path));
  if (rows.empty()) throw AppError::validation("Feuille « Suivi FA » vide.");
  const ColumnMap columns = column_map(rows.front());
  if (!columns.contains("n° fa") || !columns.contains("statut"))
    throw AppError::validation("Colonnes « N° FA » et « Statut » introuvables : importez le classeur « Suivi FA ».");

  const bool administrator = projects::signed_in_administrator(state);
  const Summary summary = locked(state, [&](shell::Store& store) {
    const fiches_anomalie::Writer writer{security::current(store), administrator, store.clock().unix_seconds()};
    sqlite::Connection& db = store.connection;
    const std::string author = fiches_anomalie::actor(db, writer.user);
    const nlohmann::json details = fiches_anomalie::details(db, project_id);
    const auto order = details.find("faOrderNumber");
    const std::string order_number = order != details.end() && order->is_string() ? order->get<std::string>() : "";
    sqlite::Transaction transaction(db);
    project_access::require_manager(db, project_id, writer.administrator, writer.now);
    Summary counts;
    fiches_anomalie::TakenNumbers taken(db, project_id, row_series, rows.size() - 1);
    const std::string created_at = database::rfc3339_utc_now();
    for (std::size_t i = 1; i < rows.size(); ++i) {
      // A row whose number is taken is skipped before its sheet is made.
      const std::optional<std::uint32_t> number = row_number(rows[i], columns);
      if (!number) continue;
      if (taken(*number)) {
        ++counts.skipped;
        continue;
      }
      const std::optional<FicheAnomalie> fa = from_row(rows[i], columns, author, order_number, created_at);
      if (fa->valid()) {
        fiches_anomalie::commit(db, writer, project_id, common::Uuid::v4().to_string(), 0, nullptr, *fa);
        taken.add(*number);
        ++counts.imported;
      } else {
        ++counts.invalid;
      }
    }
    transaction.commit();
    return counts;
  });
  return {{"imported", summary.imported}, {"skipped", summary.skipped}, {"invalid", summary.invalid}};
}

}  // namespace commands::fa_excel

namespace commands {

void register_fa_excel(shell::Registry& registry) {
  registry.serve("fa_export_excel", &fa_excel::fa_export_excel);
  registry.serve("fa_import_excel", &fa_excel::import_workbook);
}

}  // namespace commands
