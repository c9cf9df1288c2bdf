// The local full-text index of the official references, derived from the
// installed catalogue and the stored index blobs:
//
//   references::remote::search::activate_scoped(db, catalog, restricted);  // inside the installation's transaction
//   references::remote::search::reconcile(db);                             // before reading the search tables
//
// reference_search_active holds one row per file whose index is installed
// (its descriptor as compact JSON), reference_search_fts one row per listed
// page with the texts of its blocks, reference_search_generation the library
// version they were built from. All three may be deleted at any time; the
// blobs are never deleted here. Both run on the held store's connection.
#pragma once

#include "reference_protocol/catalog.hpp"
#include "sqlite/sqlite.hpp"

#include <string_view>

namespace references::remote::search {

/// Makes the active set exactly the catalogue's descriptors in force (none
/// when `restricted`): drops the files that left it, skips an unchanged blob
/// unread, loads a changed one after validating it, and records the
/// catalogue's library version. The caller holds a transaction; any failure
/// (Validation with the protocol's message, Storage) leaves it to roll back.
void activate_scoped(sqlite::Connection& db, const reference_protocol::Catalog& catalog, bool restricted);

/// Nothing when the generation equals the installed version; otherwise
/// rebuilds from the installed catalogue, or clears to generation 0 when none
/// is installed, in one transaction: a failure keeps the previous data.
void reconcile(sqlite::Connection& db);

/// The stored index blob of `sha256`, read from its pages in one copy
/// (sqlite::Error no_row when none is stored).
sqlite::Blob stored_blob(const sqlite::Connection& db, std::string_view sha256);

}  // namespace references::remote::search
