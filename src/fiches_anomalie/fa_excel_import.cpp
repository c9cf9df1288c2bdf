// The command fa_import_excel: a site's « Suivi FA » table read before the
// store is taken, then the sheets whose numbers are free created in one
// transaction, a manager's act.
#include "fiches_anomalie/fa_excel.hpp"
#include "fiches_anomalie/fiches_anomalie.hpp"

#include "database/stamps.hpp"
#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "projects/projects.hpp"
#include "shell/security_session.hpp"

#include <common/uuid.hpp>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace fiches_anomalie::fa_excel {
namespace {

using domain::AppError;

// The whole file, read only once its size is known to be within the bound.
std::string workbook_file(const std::string& path) {
  const AppError unreadable = AppError::validation("Fichier illisible.");
  // `c_str()` would end at the first NUL, so `open` would get a shorter path than the one passed
  // in.
  if (path.find('\0') != std::string::npos) throw unreadable;
  // O_NONBLOCK: a FIFO cannot hold the open; what was opened is checked by
  // its descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw unreadable;
  // Closes the descriptor on every way out, the throws below included.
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
  // One `read` may return fewer bytes than asked, so the loop goes on until the measured size is
  // filled. A file that shrank meanwhile gives 0 and is refused; bytes added after `fstat` are not
  // read.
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
  // The keys are normalized labels, hence the lower case: a header "N°  FA" is found as "n° fa".
  if (!columns.contains("n° fa") || !columns.contains("statut"))
    throw AppError::validation("Colonnes « N° FA » et « Statut » introuvables : importez le classeur « Suivi FA ».");

  const bool administrator = projects::signed_in_administrator(state);
  const Summary summary = doors::locked(state, [&](shell::Store& store) {
    const fiches_anomalie::Writer writer{security::current(store), administrator, store.clock().unix_seconds()};
    sqlite::Connection& db = store.connection;
    const std::string author = fiches_anomalie::actor(db, writer.user);
    const nlohmann::json details = fiches_anomalie::details(db, project_id);
    const auto order = details.find("faOrderNumber");
    // An absent or non-string order number becomes the empty text and does not stop the import.
    const std::string order_number = order != details.end() && order->is_string() ? order->get<std::string>() : "";
    sqlite::Transaction transaction(db);
    project_access::require_manager(db, project_id, writer.administrator, writer.now);
    Summary counts;
    // The header asks no question: 201 rows make 200. The subtraction cannot wrap, since an empty
    // sheet was refused above.
    fiches_anomalie::TakenNumbers taken(db, project_id, row_series, rows.size() - 1);
    const std::string created_at = database::rfc3339_utc_now();
    for (std::size_t i = 1; i < rows.size(); ++i) {
      // A row whose number is taken is skipped before its sheet is made.
      const std::optional<std::uint32_t> number = row_number(rows[i], columns);
      // A row without a usable number enters none of the three counts, so their sum can be below
      // the number of rows.
      if (!number) continue;
      if (taken(*number)) {
        ++counts.skipped;
        continue;
      }
      const std::optional<FicheAnomalie> fa = from_row(rows[i], columns, author, order_number, created_at);
      // Read without a check because `from_row` makes a sheet of exactly the rows to which
      // `row_number` gives a number; the two must keep agreeing.
      if (fa->valid()) {
        // Revision 0 and the null stored sheet mark a creation.
        fiches_anomalie::commit(db, writer, project_id, common::Uuid::v4().to_string(), 0, nullptr, *fa);
        // Of two valid rows numbered 12, the first is imported and the second skipped. An invalid
        // row is not added, so a later row may still take its number.
        taken.add(*number);
        ++counts.imported;
      } else {
        ++counts.invalid;
      }
    }
    // Reached only when no row threw: an error from `commit` leaves the loop before this, and none
    // of the import is kept.
    transaction.commit();
    return counts;
  });
  return {{"imported", summary.imported}, {"skipped", summary.skipped}, {"invalid", summary.invalid}};
}

}  // namespace fiches_anomalie::fa_excel
