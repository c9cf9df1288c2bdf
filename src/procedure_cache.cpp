// Image hydration from the procedure cache tables.
#include "procedure_cache.hpp"

#include "domain/app_error.hpp"

#include <common/record.hpp>

#include <string>

namespace procedure_cache {
namespace {

namespace procedures = reference_protocol::procedures;
using reference_protocol::procedure_assets::Bytes;

constexpr std::string_view image_missing = "Image absente";
constexpr std::string_view invalid_copy = "Paquet de mode opératoire invalide. Copie locale conservée.";

}  // namespace

// The statement is prepared on the first call and reset for the later ones. A missing row, a value
// that is not a blob and a database error all end in the same refusal, so nothing from SQLite is
// thrown to the caller.
procedures::Answer<Bytes> ImageLookup::operator()(std::string_view sha256) {
  try {
    if (!statement_)
      statement_.emplace(db_.prepare("SELECT bytes FROM procedure_image_cache WHERE sha256=?1"));
    else
      statement_->reset();
    statement_->bind(1, sha256);
    if (!statement_->step() || sqlite3_column_type(statement_->handle(), 0) != SQLITE_BLOB)
      return procedures::Answer<Bytes>::refused(image_missing);
    return {statement_->column_blob(0), {}};
  } catch (const sqlite::Error&) {
    return procedures::Answer<Bytes>::refused(image_missing);
  }
}

std::optional<std::string_view> hydrate(const sqlite::Connection& db, procedures::Document& document) {
  // Passed by reference, so that the images of a document share this lookup and its prepared
  // statement.
  ImageLookup lookup(db);
  return reference_protocol::procedure_assets::hydrate(document, std::ref(lookup));
}

// A database error keeps its own AppError; a missing row, an unreadable document and a refused
// hydration all give the one `invalid_copy` message.
procedures::Document hydrated(const sqlite::Connection& db, std::string_view revision_id) {
  std::optional<std::string> stored;
  try {
    stored = db.query_optional_text("SELECT document FROM procedure_document_cache WHERE id=?1", revision_id);
  } catch (const sqlite::Error& error) {
    throw domain::AppError::from(error);
  }
  if (!stored) throw domain::AppError::validation(std::string(invalid_copy));
  procedures::Document document;
  try {
    document = common::from_text<procedures::Document>(*stored);
  } catch (const common::ReadError&) {
    throw domain::AppError::validation(std::string(invalid_copy));
  }
  // A value returned by hydrate is a refusal, and the partly filled document is then dropped.
  if (hydrate(db, document)) throw domain::AppError::validation(std::string(invalid_copy));
  return document;
}

}  // namespace procedure_cache
