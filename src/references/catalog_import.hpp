// The local catalogue import: a catalogue file and the PDFs of its folder
// checked whole, then recorded in one transaction — each PDF stored once,
// one local file row and one audit event per new entry, the new rows filed
// into documents and editions:
//
//   const references::ImportReport report = references::import(db, objects, user, "/media/lot/catalogue.json");
//
// Either the whole batch is recorded or nothing is: a failure after the
// first recovery leaves the tables as they were and recovers the object
// store again, removing the objects the batch wrote.
#pragma once

#include "domain/user.hpp"
#include "references/catalog_file.hpp"
#include "sqlite/sqlite.hpp"

#include <filesystem>

namespace references {

/// Imports the catalogue at `catalog_path` into the library and the object
/// store `objects`. Refusals: the central permission "references.edit";
/// Forbidden "L’import est réservé à l’administrateur."; the recovery's;
/// the file error for a path that does not resolve or a file that cannot be
/// read (missing, not regular, over its cap: 2 MiB for the catalogue, 100 MiB
/// a PDF); the catalogue's, entries', links', batch size, digest, page count,
/// name and content refusals (Validation); the object store's; AppError::from.
/// Each PDF is opened beneath the catalogue's folder, never through a link
/// leading out of it.
ImportReport import(sqlite::Connection& db, const std::filesystem::path& objects, const domain::User& user,
                    const std::filesystem::path& catalog_path);

}  // namespace references
