// The signed scans of work sheets: an import writes one `geo_sources` row and
// changes no sheet (the front end puts the returned scan object into the
// document and saves the sheet); a scan is read back whole in base64.
#include "fiches_travail/fiches_travail.hpp"
#include "geo/sources.hpp"

#include "common/base64.hpp"
#include "common/uuid.hpp"
#include "database/stamps.hpp"
#include "domain/app_error.hpp"
#include "memory/huge_pages.hpp"
#include "reference_protocol/fields.hpp"
#include "sqlite/blob_view.hpp"

namespace fiches_travail {
namespace {

using domain::AppError;
using nlohmann::json;

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

json import_scan(sqlite::Connection& db, const domain::User& user, std::string_view project_id, std::string_view name,
                 std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > sync_protocol::fiche_travail::max_scan_bytes)
    throw AppError::validation("Scan vide ou trop volumineux (30 Mo au plus).");
  const std::optional<ScanKind> kind = scan_kind(as_text(bytes));
  if (!kind) throw AppError::validation("Scan au format PDF, PNG ou JPEG uniquement.");
  const std::string stored_name = scan_name(name, *kind);
  const std::string hash = reference_protocol::hash(as_text(bytes));
  const std::string source = common::Uuid::v4().to_string();
  // The row with room for the scan, then the scan written into its pages, in one savepoint.
  sqlite::Savepoint saved(db, "work_sheet_scan");
  geo::insert_large_source(db, source, project_id, stored_name, hash, kind->extension, bytes);
  saved.commit();
  return json{{"addedAt", database::rfc3339_utc_now()},
              {"addedBy", domain::author_label(user)},
              {"hash", hash},
              {"mime", kind->mime},
              {"name", stored_name},
              {"size", bytes.size()},
              {"sourceId", source}};
}

// Written around the letters encoded from the row's pages piece by piece:
// tens of megabytes written once, without a copy of the scan.
std::string scan_file(const sqlite::Connection& db, std::string_view project_id, std::string_view source_id) {
  sqlite::Statement row =
      db.prepare("SELECT rowid,kind,length(bytes) FROM geo_sources WHERE project_id=?1 AND id=?2");
  row.bind(1, project_id);
  row.bind(2, source_id);
  if (!row.step()) throw AppError::validation("Scan pas encore reçu sur ce poste : synchronisez puis réessayez.");
  const std::string kind = row.column_text(1);
  const std::string_view mime = kind == "pdf" ? "application/pdf" : kind == "png" ? "image/png" : "image/jpeg";
  constexpr std::string_view head = R"({"data":")", middle = R"(","mime":")", tail = R"("})";
  std::string text;
  memory::reserve_in_huge_pages(text, head.size() + common::base64_length(static_cast<std::size_t>(row.column_int(2))) +
                                          middle.size() + mime.size() + tail.size());
  text += head;
  // Pieces of a multiple of three bytes: their letters join without padding.
  constexpr std::size_t piece = 3 << 16;
  sqlite::read_blob_in_pieces(db, "geo_sources", "bytes", row.column_int(0), piece,
                              [&](std::span<const std::uint8_t> bytes) { common::base64_append(text, bytes); });
  text += middle;
  text += mime;
  text += tail;
  return text;
}

}  // namespace fiches_travail
