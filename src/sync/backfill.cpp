// The back-fills: records made while the workstation was not bound (or held
// back) are found by what the journal does not know and handed to their
// builders, so that the next push carries them. Each reads all its
// candidates in one query, the database excluding the known ones, before it
// hands any over.
//
// A stored record that does not read, or that fails its check, is skipped
// and logged: it stays a candidate, and the other records still travel.
#include "journal/business_sync.hpp"
#include "sync/backfill.hpp"
#include "journal/guard.hpp"

#include "decharges_batterie/decharges_batterie.hpp"
#include "fiches_maintenance/fiches_maintenance.hpp"
#include "fiches_vie_cables/fiches_vie_cables.hpp"
#include "domain/log.hpp"

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

namespace business_sync {
namespace {

namespace fm = sync_protocol::fiche_maintenance;
namespace fvc = sync_protocol::fiche_vie_cable;

// One stored row copied out of its statement. For tables keyed by project, such as the settings,
// the project id fills both `id` and `project_id`.
struct Candidate {
  std::string id;
  std::string project_id;
  // The stored text, still undecoded, so that a row that does not read costs only itself and not
  // the query.
  std::string payload;
};

// The condition that the row's project has a base or an operation of kind
// project. Each EXISTS on the journal is a search of its index by entity.
constexpr std::string_view journalled_project =
    "(EXISTS(SELECT 1 FROM sync_bases b WHERE b.kind='project' AND b.entity_id=m.project_id) OR "
    "EXISTS(SELECT 1 FROM sync_outbox o WHERE o.kind='project' AND o.entity_id=m.project_id))";

// The never-journalled rows of `table` (id, project_id, payload, updated_at)
// of journalled projects.
std::vector<Candidate> unsent_rows(const sqlite::Connection& db, std::string_view table, std::string_view kind) {
  // Only `kind` can be a bound value; a table name cannot, so `table` is joined into the text and
  // must stay a literal of this file, as in the present callers. The alias `m` is needed because
  // `journalled_project` names `m.project_id`.
  const std::string sql = "SELECT m.id,m.project_id,m.payload FROM " + std::string(table) + " m WHERE " +
                          std::string(journalled_project) +
                          " AND NOT EXISTS(SELECT 1 FROM sync_bases b WHERE b.kind=?1 AND b.entity_id=m.id) AND "
                          "NOT EXISTS(SELECT 1 FROM sync_outbox o WHERE o.kind=?1 AND o.entity_id=m.id) "
                          "ORDER BY m.updated_at";
  // `?1` occurs twice in the text but is one parameter, so a single bind serves both exclusions.
  sqlite::Statement rows = db.prepare(sql);
  rows.bind(1, kind);
  // The rows are copied before returning because the callers then write to the database, and
  // SQLite does not define whether a running SELECT sees changes made to the tables it reads.
  std::vector<Candidate> out;
  while (rows.step()) out.push_back({rows.column_text(0), rows.column_text(1), rows.column_text(2)});
  return out;
}

// Nothing is written for the row, so the next run finds it again and logs it again if it is
// unchanged.
void log_skipped(std::string_view kind, std::string_view id, std::string_view why) {
  domain::logger()->warn("Back-fill skipped {} {}: {}; it stays a candidate", kind, id, why);
}

// The stored text read as a T, or nothing (logged).
template <class T>
std::optional<T> readable(std::string_view kind, const Candidate& row) {
  // Only a `domain::AppError` becomes a skip. Another exception leaves the caller's loop and ends
  // the whole back-fill.
  try {
    return journal::decode<T>(row.payload);
  } catch (const domain::AppError&) {
    log_skipped(kind, row.id, "its stored payload does not read");
    return std::nullopt;
  }
}

// Whether the journal or the accepted states know the entity under `kind`.
bool known(const sqlite::Connection& db, std::string_view kind, std::string_view entity) {
  // The same test as the exclusions in `unsent_rows`, for entities whose id is computed in C++
  // from the project and so cannot be compared inside the query.
  return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind=?1 AND entity_id=?2) OR "
                             "EXISTS(SELECT 1 FROM sync_outbox WHERE kind=?1 AND entity_id=?2)",
                             kind, entity) != 0;
}

// Gives the empty string when no binding row is found; the callers ask `journal::bound` first.
std::string bound_account(const sqlite::Connection& db) {
  return db.query_optional_text("SELECT account_id FROM cloud_profile_binding WHERE id=1").value_or("");
}

// Records of a free document: each readable candidate that `skip` (when
// given) lets through and that passes its check goes to `build`.
template <class Record>
std::size_t hand_over_documents(sqlite::Connection& db, std::string_view table, std::string_view kind,
                                bool (*skip)(std::string_view id),
                                void (*build)(sqlite::Connection&, std::string_view, std::string_view, const Record&)) {
  std::size_t handed = 0;
  for (const Candidate& row : unsent_rows(db, table, kind)) {
    // Asked before decoding, so a row held back is neither read nor logged as faulty.
    if (skip != nullptr && skip(row.id)) continue;
    auto document = readable<nlohmann::json>(kind, row);
    if (!document) continue;
    const Record record{std::move(*document), false};
    if (!record.valid()) {
      log_skipped(kind, row.id, "it fails its check");
      continue;
    }
    build(db, row.project_id, row.id, record);
    // Counted after the builder returns, so the total is of rows handed over and not of candidates
    // found.
    ++handed;
  }
  return handed;
}

// Apart from `hand_over_documents` because the sheet's author must be the bound account before it
// travels. A sheet stored with createdBy "a" while "b" is bound is rewritten to "b", in its row
// and in the copy given to the builder.
std::size_t maintenance_sheets(sqlite::Connection& db, const std::string& account) {
  std::size_t handed = 0;
  for (const Candidate& row : unsent_rows(db, "maintenance_sheets", "fiche_maintenance")) {
    auto document = readable<nlohmann::json>("fiche_maintenance", row);
    if (!document) continue;
    fm::FicheMaintenance sheet{std::move(*document), false};
    // The object test comes first because `["createdBy"]` on a JSON array or string throws in
    // nlohmann::json. The rewrite precedes `valid()`, so the check sees the final author, and a
    // sheet that fails it still keeps the new one.
    if (sheet.sheet.is_object() && sheet.created_by() != account) {
      sheet.sheet["createdBy"] = account;
      fiches_maintenance::replace_payload(db, row.id, journal::json(sheet.sheet));
    }
    if (!sheet.valid()) continue;
    journal::fiche_maintenance(db, row.project_id, row.id, sheet);
    ++handed;
  }
  return handed;
}

// A project has its settings under an entity id derived from the project id, so the query cannot
// exclude the known ones and `known` is asked for each row.
std::size_t maintenance_settings_rows(sqlite::Connection& db) {
  std::vector<Candidate> rows;
  {
    // The inner block ends the statement before the loop below begins to write.
    sqlite::Statement query =
        db.prepare("SELECT m.project_id,m.payload FROM maintenance_settings m WHERE " + std::string(journalled_project));
    while (query.step()) rows.push_back({query.column_text(0), query.column_text(0), query.column_text(1)});
  }
  std::size_t handed = 0;
  for (const Candidate& row : rows) {
    const std::string entity = journal::maintenance_settings_entity(journal::uuid(row.project_id)).to_string();
    const bool journalled = known(db, "maintenance_settings", entity);
    const auto settings = readable<fm::MaintenanceSettings>("maintenance_settings", row);
    if (!settings || journalled || !settings->valid()) continue;
    journal::maintenance_settings(db, row.project_id, *settings);
    ++handed;
  }
  return handed;
}

// The query has no `journalled_project` condition: the caller passes only projects that
// `journal::synced_projects` returned.
std::size_t cable_sheets(sqlite::Connection& db, const std::string& project_id, const std::string& account) {
  std::vector<Candidate> rows;
  {
    sqlite::Statement query = db.prepare(
        "SELECT c.id,c.payload FROM cable_lives c WHERE c.project_id=?1 AND NOT EXISTS(SELECT 1 FROM sync_bases b "
        "WHERE b.kind='fiche_vie_cable' AND b.entity_id=c.id) AND NOT EXISTS(SELECT 1 FROM sync_outbox o WHERE "
        "o.kind='fiche_vie_cable' AND o.entity_id=c.id) ORDER BY c.updated_at");
    query.bind(1, project_id);
    while (query.step()) rows.push_back({query.column_text(0), project_id, query.column_text(1)});
  }
  std::size_t handed = 0;
  for (const Candidate& row : rows) {
    auto sheet = readable<fvc::FicheVieCable>("fiche_vie_cable", row);
    if (!sheet) continue;
    // As for maintenance sheets, the bound account becomes the author in the row and in the copy,
    // before the checks below.
    if (sheet->created_by != account) {
      sheet->created_by = account;
      fiches_vie_cables::replace_payload(db, row.id, journal::json(*sheet));
    }
    // A sheet already deleted here was never journalled, so there is nothing to send for it. The
    // id must parse as a UUID before the row goes to the builder.
    if (!common::Uuid::parse(row.id) || !sheet->valid() || sheet->deleted) continue;
    journal::fiche_vie_cable(db, project_id, row.id, *sheet);
    ++handed;
  }
  return handed;
}

// Hands over at most one row, so the result is 0 or 1.
std::size_t cable_settings_row(sqlite::Connection& db, const std::string& project_id) {
  const auto payload = db.query_optional_text("SELECT payload FROM cable_settings WHERE project_id=?1", project_id);
  if (!payload) return 0;
  const std::string entity = journal::cable_settings_entity(journal::uuid(project_id)).to_string();
  const bool journalled = known(db, "cable_settings", entity);
  // Without an allowed grant `role` is empty and compares unequal to "agent", so the settings
  // still go; only a recorded "agent" role holds them back.
  const auto role =
      db.query_optional_text("SELECT role FROM project_access_grants WHERE project_id=?1 AND allowed=1", project_id);
  const auto settings = readable<fvc::CableSettings>("cable_settings", {project_id, project_id, *payload});
  if (!settings || role == "agent" || journalled || settings->issue()) return 0;
  journal::cable_settings(db, project_id, *settings);
  return 1;
}

// The types saved on this workstation; the built-in rows have no updated_at.
std::vector<fvc::CableType> saved_cable_types(const sqlite::Connection& db) {
  std::vector<fvc::CableType> types;
  // A NULL `updated_at` is left out too, since `NULL<>''` is not true in SQL.
  sqlite::Statement rows =
      db.prepare("SELECT id,name,kind,count,section_mm2,symbol FROM cable_types WHERE updated_at<>'' ORDER BY id");
  while (rows.step()) {
    const std::int64_t count = rows.column_int(3);
    // Checked before the narrowing cast, which would wrap silently: 65536 would become 0 and -1
    // would become 65535. 65535 itself is accepted.
    if (count < 0 || count > std::numeric_limits<std::uint16_t>::max()) continue;  // no type of ours
    fvc::CableType type;
    type.id = rows.column_text(0);
    type.name = rows.column_text(1);
    type.kind = rows.column_text(2);
    type.count = static_cast<std::uint16_t>(count);
    // SQLite reads a NULL as 0.0, so the test keeps an absent section distinct from a stored 0.
    if (!rows.is_null(4)) type.section_mm2 = rows.column_double(4);
    type.symbol = rows.column_text(5);
    types.push_back(std::move(type));
  }
  return types;
}

// The entity id combines project and type, so one saved type is a separate entity in each project:
// 3 types over 2 projects make up to 6 handovers, and a type known in one project is still sent
// for the other.
std::size_t cable_types_in(sqlite::Connection& db, const std::string& project_id,
                           const std::vector<fvc::CableType>& types) {
  const common::Uuid project = journal::uuid(project_id);
  std::size_t handed = 0;
  for (const fvc::CableType& type : types) {
    if (known(db, "cable_type", fvc::type_entity(project, type.id).to_string()) || !type.sync_valid()) continue;
    journal::cable_type_for(db, project_id, type);
    ++handed;
  }
  return handed;
}

}  // namespace

std::size_t enqueue_unsent_maintenance(sqlite::Connection& db) {
  if (!journal::bound(db)) return 0;
  return journal::storage_guard([&] {
    const std::string account = bound_account(db);
    // Held in a variable because C++ does not fix the order in which the operands of `+` are
    // evaluated; this way the sheets go before the settings.
    const std::size_t sheets = maintenance_sheets(db, account);
    return sheets + maintenance_settings_rows(db);
  });
}

// Rows for which `held` answers true are passed over without a journal entry, so a later run takes
// them once it answers false.
std::size_t enqueue_unsent_battery_tests(sqlite::Connection& db) {
  if (!journal::bound(db)) return 0;
  return journal::storage_guard([&] {
    return hand_over_documents<sync_protocol::battery_test::BatteryTest>(
        db, "battery_tests", "battery_test", decharges_batterie::held, journal::battery_test);
  });
}

std::size_t enqueue_unsent_cables(sqlite::Connection& db) {
  if (!journal::bound(db)) return 0;
  return journal::storage_guard([&] {
    const std::string account = bound_account(db);
    const std::vector<std::string> projects = journal::synced_projects(db);
    // The explicit type matters: every return of the lambda must deduce the same type, and a plain
    // 0 would be an int.
    if (projects.empty()) return std::size_t{0};
    // Read once outside the loop, since the saved types belong to no project and each project gets
    // the same list.
    const std::vector<fvc::CableType> types = saved_cable_types(db);
    std::size_t handed = 0;
    for (const std::string& project_id : projects) {
      handed += cable_sheets(db, project_id, account);
      handed += cable_settings_row(db, project_id);
      handed += cable_types_in(db, project_id, types);
    }
    return handed;
  });
}

// No row is held back here, hence the null `skip`; a sheet needs only to read and to pass its
// check.
std::size_t enqueue_unsent_fiches_travail(sqlite::Connection& db) {
  if (!journal::bound(db)) return 0;
  return journal::storage_guard([&] {
    return hand_over_documents<sync_protocol::fiche_travail::FicheTravail>(
        db, "fiches_travail", "fiche_travail", nullptr, journal::fiche_travail);
  });
}

}  // namespace business_sync
