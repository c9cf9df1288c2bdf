// Image hydration from the procedure cache tables.
#include "procedure_cache/hydration.hpp"

#include "procedure_cache/errors.hpp"
#include "procedure_cache/store.hpp"

#include <utility>

namespace procedure_cache {
namespace {

namespace procedures = reference_protocol::procedures;
using reference_protocol::procedure_assets::Bytes;

constexpr std::string_view image_missing = "Image absente";

}  // namespace

procedures::Answer<Bytes> ImageLookup::operator()(std::string_view sha256) {
  try {
    // The first call prepares the statement. Later calls must reset it before binding, because
    // SQLite refuses to bind a statement that has been stepped and not reset.
    if (!statement_)
      statement_.emplace(db_.prepare("SELECT bytes FROM procedure_image_cache WHERE sha256=?1"));
    else
      statement_->reset();
    statement_->bind(1, sha256);
    // The type is checked before the read because SQLite would convert a text or numeric value to
    // bytes. An empty blob still passes.
    if (!statement_->step() || sqlite3_column_type(statement_->handle(), 0) != SQLITE_BLOB)
      return procedures::Answer<Bytes>::refused(image_missing);
    return {statement_->column_blob(0), {}};
  } catch (const sqlite::Error&) {
    return procedures::Answer<Bytes>::refused(image_missing);
  }
}

std::optional<std::string_view> hydrate(const sqlite::Connection& db, procedures::Document& document) {
  ImageLookup lookup(db);
  // std::ref passes this one lookup by reference, so its prepared statement serves each image of
  // the document.
  return reference_protocol::procedure_assets::hydrate(document, std::ref(lookup));
}

procedures::Document hydrated(const sqlite::Connection& db, std::string_view revision_id) {
  std::optional<procedures::Document> document = procedure_cache::document(db, revision_id);
  // hydrate() returns a message on failure, so a filled optional is the refusal here.
  if (!document || hydrate(db, *document)) throw invalid_copy();
  return std::move(*document);
}

}  // namespace procedure_cache
