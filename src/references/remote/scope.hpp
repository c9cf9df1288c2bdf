// The catalogue a publication proposes: the installed signed catalogue
// overlaid with the local drafts (documents with their editions, files and
// validations, local categories and relations, the NS1 library), or only
// with 1 to 100 chosen documents. Reads the database and the object store,
// writes nothing.
//
//   const reference_protocol::Catalog built =
//       references::remote::store::export_scope(snapshot, root / "reference-objects", std::nullopt);
//
// Runs on the blocking pool, on a connection nobody else uses meanwhile.
#pragma once

#include "reference_protocol/catalog.hpp"
#include "sqlite/sqlite.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace references::remote::store {

/// The catalogue to publish, checked by the catalogue rules and, when one is
/// installed, by the transition from it. `document_ids` absent: every local
/// document, category and relation; given: only those documents.
reference_protocol::Catalog export_scope(const sqlite::Connection& db, const std::filesystem::path& objects,
                                         const std::optional<std::vector<std::string>>& document_ids);

/// The installed catalogue with the chosen documents of `working` and the
/// categories they need, at `working`'s version and dates.
reference_protocol::Catalog select_documents(const reference_protocol::Catalog& installed,
                                             const reference_protocol::Catalog& working,
                                             const std::vector<std::string>& document_ids);

}  // namespace references::remote::store
