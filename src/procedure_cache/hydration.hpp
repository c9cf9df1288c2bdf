// The procedure cache's side of image hydration: detached images filled from
// the image cache table, and the cached document of a revision opened with
// its images.
//
//   auto document = procedure_cache::hydrated(db, revision_id);  // or AppError
//
// The image lookup reads "SELECT bytes FROM procedure_image_cache WHERE
// sha256=?1", prepared once per hydration (at its first lookup) and bound
// again for each image; a row whose value is not a blob, a missing row or a
// database error is "Image absente". The table is neither written nor
// locked.
#pragma once

#include "sqlite/sqlite.hpp"

#include <reference_protocol/procedure_assets.hpp>

#include <optional>
#include <string_view>

namespace procedure_cache {

/// The lookup into procedure_image_cache on `db`, for one hydration.
class ImageLookup {
 public:
  explicit ImageLookup(const sqlite::Connection& db) : db_(db) {}

  reference_protocol::procedures::Answer<reference_protocol::procedure_assets::Bytes> operator()(std::string_view sha256);

 private:
  const sqlite::Connection& db_;
  std::optional<sqlite::Statement> statement_;
};

/// Fills the detached images of `document` from the image cache: nothing,
/// or "Image absente" / "Empreinte image invalide".
std::optional<std::string_view> hydrate(const sqlite::Connection& db, reference_protocol::procedures::Document& document);

/// The cached document of `revision_id` with its detached images filled.
/// A revision without a cached document, or one that does not read or
/// hydrate, is the Validation error "Paquet de mode opératoire invalide.
/// Copie locale conservée."; a database error reading the document cache
/// is passed on.
reference_protocol::procedures::Document hydrated(const sqlite::Connection& db, std::string_view revision_id);

}  // namespace procedure_cache
