// Purge orders of the signed catalogue: a document deleted for good by the
// documentary service loses its official rows, search data, pins and links,
// except what a local usage or an NS1 source still cites; its object files
// go once the installation is committed.
//
//   references::remote::purge::apply(db, catalog);            // inside the installation's transaction
//   references::remote::purge::remove_files(db, catalog, root);  // after the commit, store still held
#pragma once

#include "reference_protocol/catalog.hpp"
#include "sqlite/sqlite.hpp"

#include <filesystem>

namespace references::remote::purge {

/// Records every purge order and removes the purged official rows that no
/// usage holds. A trigger's refusal (an NS1 source file) fails it with the
/// database conversion; the caller's transaction then rolls back.
void apply(sqlite::Connection& db, const reference_protocol::Catalog& catalog);

/// Removes from `root`/reference-objects the object of every purged file
/// whose content hash no file row and no file of `catalog` has any more. An
/// absent object counts as removed; one that stays is Validation "Catalogue
/// mis à jour, mais un PDF supprimé reste verrouillé. …".
void remove_files(const sqlite::Connection& db, const reference_protocol::Catalog& catalog,
                  const std::filesystem::path& root);

}  // namespace references::remote::purge
