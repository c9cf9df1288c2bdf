// Assembling a document's data from the current sheet or one of its versions.
#include "documents/document_data.hpp"

#include "domain/app_error.hpp"
#include "doors/project_access.hpp"

#include <algorithm>
#include <iterator>

namespace documents {
namespace {

// "ITE-", the first four characters of the stamp, "-", the id without hyphens.
std::string new_document_number(std::string_view sheet_id, std::string_view stamp) {
  // Sheet "ab-12" with a stamp starting "2031-" gives "ITE-2031-ab12". A stamp shorter than four
  // characters is used as it is.
  std::string number = "ITE-" + std::string(stamp.substr(0, 4)) + "-";
  std::ranges::copy_if(sheet_id, std::back_inserter(number), [](char c) { return c != '-'; });
  return number;
}

}  // namespace

// The sheet's row is read first even for a version, because the project and the source revision
// come from it. A deleted sheet therefore hides its versions too.
IteDocumentData load_data(const sqlite::Connection& db, std::string_view sheet_id, std::optional<std::int64_t> version,
                          std::int64_t now) {
  // Cached statements: a preview served by the cache still assembles its
  // data, to know its key.
  const sqlite::CachedStatement sheet = db.cached(
      "SELECT s.project_id,s.input_json,s.result_json,s.revision,u.first_name||' '||u.last_name,s.updated_at,"
      "s.updated_by FROM ite_sheets s JOIN users u ON u.id=s.updated_by WHERE s.id=?1 AND s.deleted_at IS NULL");
  sheet->bind(1, sheet_id);
  if (!sheet->step()) throw domain::AppError::validation("Fiche introuvable.");
  IteDocumentData data;
  data.sheet_id = std::string(sheet_id);
  data.project_id = sheet->strict_text(0);
  std::string input_json = sheet->strict_text(1);
  std::string result_json = sheet->strict_text(2);
  data.source_revision = sheet->strict_int(3);
  data.author = sheet->strict_text(4);
  std::string stamp = sheet->strict_text(5);
  data.author_id = sheet->strict_text(6);
  // The project is known only once the row is read, so access is checked here, before any stored
  // text is parsed or returned.
  if (!project_access::allowed(db, data.project_id, now)) throw project_access::denied();

  // A version replaces both texts, the author and the stamp; the project and the source revision
  // stay the current sheet's.
  if (version) {
    const sqlite::CachedStatement frozen = db.cached(
        "SELECT v.input_json,v.result_json,u.first_name||' '||u.last_name,v.created_at,v.created_by FROM ite_versions v "
        "JOIN users u ON u.id=v.created_by WHERE v.sheet_id=?1 AND v.version=?2");
    frozen->bind(1, sheet_id).bind(2, *version);
    if (!frozen->step()) throw domain::AppError::validation("Version introuvable.");
    input_json = frozen->strict_text(0);
    result_json = frozen->strict_text(1);
    data.author = frozen->strict_text(2);
    stamp = frozen->strict_text(3);
    data.author_id = frozen->strict_text(4);
  }

  // With revisions 1 and 2 stored this gives 3; with none, COALESCE turns the null maximum into 0
  // and the result is 1.
  const std::int64_t next =
      db.query_int_cached("SELECT COALESCE(MAX(revision),0)+1 FROM document_artifacts WHERE sheet_id=?1", sheet_id);
  data.revision = version.value_or(next);
  // An existing number is reused, so later documents of the sheet keep the number of the first.
  data.document_number = db.query_optional_text_cached(
                                "SELECT document_number FROM document_artifacts WHERE sheet_id=?1 LIMIT 1", sheet_id)
                              .value_or(new_document_number(sheet_id, stamp));
  // The measurements are drawn from the parsed calculation, so it has to be read before them.
  data.calculation = read_stored<ite::Calculation>(result_json);
  data.measurements = measurements_from(data.calculation.values);
  data.inputs = read_stored<ite::Inputs>(input_json);
  // Copied first and moved on the next line; the other order could leave created_at empty.
  // Publishing later overwrites created_at and keeps source_updated_at.
  data.created_at = stamp;
  data.source_updated_at = std::move(stamp);
  data.template_id = template_id;
  data.template_version = template_version;
  data.locale = document_locale;
  return data;
}

}  // namespace documents
