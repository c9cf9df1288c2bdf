/*
 * Moves NS1 library versions between the local SQLite tables and a reference catalogue. Export
 * reads the published versions with their rows, gives them remote ids and merges them into the
 * catalogue. Activation goes the other way: it installs the versions not yet present, then sets
 * the active one, and it runs the export first as a comparison when the active version is a local
 * one. The update check installs nothing and only compares active ids. The three entry points turn
 * SQLite errors into application errors, while refusals raised here pass through unchanged.
 */
#include "references/remote/ns1.hpp"

#include "domain/app_error.hpp"
#include "ns1/official.hpp"
#include "ns1/records.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/store.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace references::remote::ns1 {
namespace {

using reference_protocol::Ns1Library;
using reference_protocol::Ns1Row;
using reference_protocol::Ns1Version;

// Text that does not parse here came from the database rather than from a catalogue, so it is
// reported as an internal error and not as invalid input.
nlohmann::json stored_json(const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    throw internal();
  }
}

// Two absences are kept apart: a missing catalogue record throws, while a record whose
// active_version is NULL gives nullopt, meaning that no version is active.
std::optional<std::string> active_version(const sqlite::Connection& db) {
  sqlite::Statement row = db.prepare("SELECT active_version FROM ns1_catalogs WHERE id='ns1'");
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "query returned no row");
  return row.column_optional_text(0);
}

// The fixed order by id matters because export compares whole versions, rows included, with those
// already in the catalogue. A NULL material stays absent instead of becoming an id.
std::vector<Ns1Row> exported_rows(const sqlite::Connection& db, const std::string& version_id) {
  std::vector<Ns1Row> rows;
  sqlite::Statement row = db.prepare(
      "SELECT id,material_id,source_key,designation,ns1,marker,code,family,search_text,payload FROM ns1_rows "
      "WHERE version_id=?1 ORDER BY id");
  row.bind(1, version_id);
  while (row.step()) {
    const std::optional<std::string> material = row.column_optional_text(1);
    rows.push_back({store::remote_id("ns1-row", row.column_text(0)),
                    material ? std::optional(store::remote_id("ns1-material", *material)) : std::nullopt,
                    row.column_text(2), row.column_text(3), row.column_text(4), row.column_text(5),
                    row.column_text(6), row.column_text(7), row.column_text(8), stored_json(row.column_text(9))});
  }
  return rows;
}

std::vector<Ns1Version> published_versions(const sqlite::Connection& db) {
  std::vector<Ns1Version> versions;
  sqlite::Statement row = db.prepare(
      "SELECT id,edition_id,file_id,source_sha,source_snapshot,extraction_revision,revision,payload,policy,"
      "created_by,created_at FROM ns1_versions WHERE status='published' AND created_by IS NOT NULL ORDER BY id");
  while (row.step()) {
    // Kept in its raw local form because exported_rows looks rows up by it, while the exported
    // version carries the remote id.
    const std::string id = row.column_text(0);
    versions.push_back({store::remote_id("ns1-version", id), store::remote_id("edition", row.column_text(1)),
                        store::remote_id("file", row.column_text(2)), row.column_text(3),
                        stored_json(row.column_text(4)), row.column_int(5), row.column_int(6),
                        stored_json(row.column_text(7)), stored_json(row.column_text(8)),
                        store::export_author(db, row.column_text(9), std::nullopt), row.column_text(10),
                        exported_rows(db, id)});
  }
  return versions;
}

// An installed row's payload is read back as the catalogue row it was
// published from (search, details, request snapshots): one that does not
// read as such, a list missing or a value of the wrong type, is refused.
void require_catalogue_row(const std::string& payload) {
  try {
    static_cast<void>(::ns1::decode<::ns1::Row>(payload));
  } catch (const domain::AppError&) {
    throw invalid("Source de ligne NS1 incohérente");
  }
}

// The version inserted as published (no trigger reads the status of a
// version while its rows go in), then its materials and rows, each table in
// one statement, in the order of the rows. A row whose payload is refused
// refuses the version once the rows before it are written, as they would be
// one statement a row.
void install_version(sqlite::Connection& db, const Ns1Version& version) {
  // The rows refer to the prefixed id: version "v7" is stored under "official-v7". The same prefix
  // is what activate tests to tell an installed version from a local one.
  const std::string version_id = "official-" + version.id;
  const std::string snapshot = store::compact_json(version.source_snapshot);
  const std::string payload = store::compact_json(version.payload);
  const std::string policy = store::compact_json(version.policy);
  ::ns1::official::insert_version(db, {.id = version.id,
                                       .edition_id = version.edition_id,
                                       .file_id = version.file_id,
                                       .source_sha = version.source_sha,
                                       .source_snapshot = snapshot,
                                       .extraction_revision = version.extraction_revision,
                                       .revision = version.revision,
                                       .payload = payload,
                                       .policy = policy,
                                       .created_at = version.created_at});
  std::vector<std::string> payloads;
  // At most one payload is pushed for each row, so this capacity is never exceeded and no
  // reallocation moves a string that a pending row still refers to.
  payloads.reserve(version.rows.size());  // the rows read them in place
  sqlite::Rows materials(1), rows(11);
  const auto write = [&] { ::ns1::official::insert_rows(db, materials, rows); };
  for (const Ns1Row& row : version.rows) {
    try {
      payloads.push_back(store::compact_json(row.payload));
      require_catalogue_row(payloads.back());
    } catch (...) {
      write();
      throw;
    }
    // A row without a material adds nothing here but is still written below. Rows sharing a
    // material add its id once each.
    if (row.material_id) materials.add(*row.material_id);
    // Reached only after the payload check, so if the third row is refused, the pending batch
    // holds exactly the first two when it is written.
    rows.add(row.id, version_id, row.material_id, row.source_key, row.designation, row.ns1, row.marker, row.code,
             row.family, row.search_text, payloads.back());
  }
  write();
}

}  // namespace

// Merges by version id: an unknown version is appended, an identical one is skipped, and one with
// the same id but different content is refused. A local active version replaces the catalogue's
// choice; without one, that choice stays.
void export_library(const sqlite::Connection& db, reference_protocol::Catalog& catalog) {
  try {
    Ns1Library library = catalog.ns1.value_or(Ns1Library{});
    for (Ns1Version& version : published_versions(db)) {
      const auto same = std::ranges::find(library.versions, version.id, &Ns1Version::id);
      if (same == library.versions.end())
        library.versions.push_back(std::move(version));
      else if (!(*same == version))
        throw invalid("Version NS1 publiée modifiée");
    }
    if (const std::optional<std::string> active = active_version(db))
      library.active_version = store::remote_id("ns1-version", *active);
    // With no version to publish, the catalogue is left untouched, including its schema version.
    if (library.versions.empty()) return;
    catalog.ns1 = std::move(library);
    // Only ever raises the number: 2 becomes 3, while 4 stays 4.
    catalog.schema_version = std::max<std::uint32_t>(catalog.schema_version, 3);
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

UpdateCheck check_update(const sqlite::Connection& db, const reference_protocol::Catalog& catalog,
                         std::string_view payload) {
  try {
    const store::RemoteState state = store::remote_state(db);
    // The catalogue must pass this check against the recorded maximum version and digest, then the
    // freshness check, before any answer is built.
    store::monotone_scoped(db, catalog, payload, state.max_version, state.max_digest);
    if (const auto fresh = store::fresh(catalog, state.last_observed_at); !fresh)
      throw protocol(std::string(fresh.error().message));
    const std::optional<std::string> active = active_version(db);
    UpdateCheck answer;
    answer.available = catalog.ns1 && catalog.ns1->active_version;
    // With nothing active locally, any active version offered counts as an update; otherwise the
    // ids must differ, both in remote form.
    answer.update = answer.available &&
                    (!active || store::remote_id("ns1-version", *active) != *catalog.ns1->active_version);
    return answer;
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

void activate(sqlite::Connection& db, const reference_protocol::Catalog& catalog) {
  if (!catalog.ns1) return;
  try {
    const std::optional<std::string> active = active_version(db);
    // A local version may be replaced only if the catalogue already accounts for local work.
    // Exporting into a copy must change nothing: if the catalogue holds A but A and B are
    // published locally, the copy gains B and activation is refused. A different active version is
    // refused likewise.
    if (active && !active->starts_with("official-")) {
      reference_protocol::Catalog reconciled = catalog;
      export_library(db, reconciled);
      if (!(reconciled.ns1 == catalog.ns1))
        throw invalid("Un catalogue NS1 local est actif : rapprochement explicite requis");
    }
    for (const Ns1Version& version : catalog.ns1->versions) {
      // Runs before the installed test, so the author is also passed on for versions whose
      // installation is then skipped.
      store::provenance(db, "ns1-version", version.id, version.author);
      if (::ns1::official::installed(db, version.id)) continue;
      install_version(db, version);
    }
    ::ns1::official::set_active(db, catalog.ns1->active_version);
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

}  // namespace references::remote::ns1
