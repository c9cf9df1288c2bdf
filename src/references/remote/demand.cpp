#include "references/remote/demand.hpp"

#include "domain/app_error.hpp"
#include "references/remote/store.hpp"

namespace references::remote::demand {

using domain::AppError;

reference_protocol::File descriptor(const sqlite::Connection& db, std::string_view id, const common::Timestamp& now) {
  const std::optional<reference_protocol::Catalog> catalog = store::installed(db);
  if (!catalog) throw AppError::validation("Mettez à jour le catalogue avant de télécharger ce PDF.");
  if (!catalog->fresh(now, std::nullopt))
    throw AppError::validation(
        "Mettez à jour le catalogue avant de télécharger ce PDF. Les copies déjà disponibles restent consultables.");
  const reference_protocol::File* found = nullptr;
  for (const reference_protocol::File& file : catalog->files())
    if ("official-" + file.id == id) {
      found = &file;
      break;
    }
  if (!found)
    throw AppError::validation("Ce fichier n’appartient pas au catalogue officiel installé. Restaurez la copie locale "
                               "ou mettez le catalogue à jour.");
  std::string recorded;
  try {
    sqlite::Statement row = db.prepare("SELECT sha256 FROM reference_files WHERE id=?1");
    row.bind(1, id);
    if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no reference_files row for a catalogue file");
    recorded = row.column_text(0);
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
  if (recorded != found->sha256) throw AppError::validation("Empreinte différente du catalogue signé. Téléchargement refusé.");
  return *found;
}

}  // namespace references::remote::demand
