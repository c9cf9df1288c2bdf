// The project store: the listing with its counters, the company a project
// may name, and the writes of save_project and save_project_record, each
// with its audit event and the project's journal in one transaction.
#include "projects/projects.hpp"

#include "common/uuid.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "doors/project_access.hpp"

#include <utility>

namespace projects {
namespace {

// The counters of one project in the listing statement, in column order
// after the project's own eight columns.
// A notebook's payload when it reads and is not in the trash, else '{}'.
#define LIVE_NOTEBOOK                                                                                    \
  "CASE WHEN json_valid(c.payload) AND json_extract(c.payload,'$.trashedAt') IS NULL THEN c.payload " \
  "ELSE '{}' END"

// The project's own eight columns, then its five counters.
constexpr std::string_view listing =
    "SELECT p.created_by,p.id,p.name,p.number,p.company_id,p.status,p.details_json,p.revision,"
    "(SELECT count(*) FROM ite_sheets s WHERE s.project_id=p.id AND s.deleted_at IS NULL),"
    "(SELECT count(*) FROM ite_sheets s WHERE s.project_id=p.id AND s.deleted_at IS NULL AND "
    "s.completed_at IS NOT NULL),"
    "(SELECT count(*) FROM cahiers_vt c WHERE c.project_id=p.id AND json_valid(c.payload) AND "
    "json_extract(c.payload,'$.trashedAt') IS NULL),"
    "(SELECT count(*) FROM cahiers_vt c,json_each(" LIVE_NOTEBOOK ",'$.reserves') r WHERE c.project_id=p.id AND "
    "r.type='object' AND json_extract(r.value,'$.lift') IS NULL),"
    "(SELECT count(*) FROM cahiers_vt c,json_each(" LIVE_NOTEBOOK ",'$.reserves') r WHERE c.project_id=p.id AND "
    "r.type='object' AND json_extract(r.value,'$.lift') IS NOT NULL) "
    "FROM projects p ORDER BY p.updated_at DESC,p.id";

#undef LIVE_NOTEBOOK

// The statement must take the project as ?1 and give id, parent, revision and fields in that
// order; sites select NULL to fill the parent's place. One stored map that decode refuses makes
// the whole reading fail, not just its row.
void append(const sqlite::Connection& db, std::string_view sql, std::string_view kind, std::string_view project_id,
            std::vector<Record>& out) {
  sqlite::Statement rows = db.prepare(sql);
  rows.bind(1, project_id);
  while (rows.step()) {
    Record record;
    record.id = rows.column_text(0);
    record.project_id = project_id;
    record.kind = kind;
    record.parent_id = rows.column_optional_text(1);
    record.revision = rows.column_int(2);
    record.fields = decode(rows.column_text(3));
    out.push_back(std::move(record));
  }
}

}  // namespace

std::vector<Project> listed_projects(const sqlite::Connection& db,
                                     const std::function<bool(std::string_view id)>& allowed,
                                     const std::function<void(Project&)>& complete) {
  std::vector<Project> projects;
  sqlite::Statement rows = db.prepare(listing);
  while (rows.step()) {
    const std::string id = rows.column_text(1);
    // The refusal comes before the details are decoded, so unreadable details in a project the
    // account may not use cannot make the listing fail.
    if (!allowed(id)) continue;
    Project project;
    project.created_by = rows.column_optional_text(0);
    project.id = id;
    project.name = rows.column_text(2);
    project.number = rows.column_text(3);
    project.company_id = rows.column_optional_text(4);
    project.status = rows.column_text(5);
    // Columns count from zero and follow the listing statement: 0 to 7 are the project's own, 8 to
    // 12 the counters. Column 6, the details, is left for after the callback. A column added to
    // the statement shifts these numbers.
    project.revision = rows.column_int(7);
    project.sheet_count = rows.column_int(8);
    project.completed_count = rows.column_int(9);
    project.cahier_count = rows.column_int(10);
    project.reserve_open = rows.column_int(11);
    project.reserve_lifted = rows.column_int(12);
    // The callback sees every column except the details, which are still empty at this point. If
    // it throws and the details are unreadable too, its error is the one the caller gets.
    complete(project);
    project.details = decode(rows.column_text(6));
    projects.push_back(std::move(project));
  }
  return projects;
}

// For a creation ?2 is null, which equals no id, so a live company is the one way to pass. A
// deleted company "c1" stays usable for project "p1" while the stored row of "p1" names it, and is
// refused for "p2". Once "p1" has been saved with another company, it cannot go back.
bool company_usable(const sqlite::Connection& db, std::string_view company_id,
                    const std::optional<std::string>& project_id) {
  return db.query_int("SELECT EXISTS(SELECT 1 FROM companies c WHERE c.id=?1 AND (c.deleted_at IS NULL OR "
                      "EXISTS(SELECT 1 FROM projects p WHERE p.id=?2 AND p.company_id=?1)))",
                      company_id, project_id) != 0;
}

// Commit is the last step, so a refusal by the manager check, the revision test or the journal
// leaves neither the row change nor its audit event committed. The name and number come from
// `write`, where they are trimmed, not from `input`.
std::string write_project(sqlite::Connection& db, const ProjectWrite& write) {
  const ProjectInput& input = write.input;
  const std::string stamp = database::rfc3339_utc_now();
  const std::string details = json(input.details);
  sqlite::Transaction transaction(db);
  std::string id;
  if (!input.id) {
    id = common::Uuid::v4().to_string();
    db.execute(
        "INSERT INTO projects(id,name,number,company_id,status,details_json,created_by,created_at,updated_at) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?8)",
        id, write.name, write.number, input.company_id, input.status, details, write.user_id, stamp);
  } else {
    id = *input.id;
    // Asked inside the transaction and before the update, so a user who may not manage the project
    // gets that refusal instead of the reload message.
    project_access::require_manager(db, id, write.admin, write.now);
    // The revision in the WHERE clause is the guard against lost changes. Two users read revision
    // 7: the first save matches and leaves 8, the second still asks for 7, changes no row and is
    // refused. A missing revision counts as no change, and so ends in the same refusal.
    const int changed =
        input.revision ? db.execute(
                             "UPDATE projects SET name=?1,number=?2,company_id=?3,status=?4,details_json=?5,"
                             "revision=revision+1,updated_at=?6 WHERE id=?7 AND revision=?8",
                             write.name, write.number, input.company_id, input.status, details, stamp, id,
                             *input.revision)
                       : 0;
    if (changed != 1) throw invalid("Le chantier a changé. Rechargez-le avant de modifier.");
  }
  database::audit(db, write.user_id, "project_saved", "project", id);
  // Runs after the row change because it works on the project as now stored; its refusal of the
  // payload must still be able to undo the save.
  journal_project(db, id);
  transaction.commit();
  return id;
}

// No revision is compared here, and an unknown project changes nothing without an error. The
// growing revision makes a save_project based on the earlier details fail, so it cannot overwrite
// these settings. The text is stored as given and must be one that decode can read.
void put_details(sqlite::Connection& db, std::string_view project_id, std::string_view details_json,
                 std::string_view updated_at) {
  db.execute("UPDATE projects SET details_json=?1,revision=revision+1,updated_at=?2 WHERE id=?3", details_json,
             updated_at, project_id);
}

// `input.kind` picks the insert and update statements, while `write.table` serves the membership
// test and the audit event, so both must describe the same kind. Whatever is not "site" is written
// as an installation; the kind has to be checked beforehand.
std::string write_record(sqlite::Connection& db, const RecordWrite& write) {
  const Record& input = write.input;
  const std::string stamp = database::rfc3339_utc_now();
  const std::string fields = json(input.fields);
  const bool site = input.kind == "site";
  sqlite::Transaction transaction(db);
  std::string id;
  if (!input.id) {
    id = common::Uuid::v4().to_string();
    if (site) {
      db.execute(
          "INSERT INTO sites(id,project_id,fields_json,created_at,updated_at) VALUES(?1,?2,?3,?4,?4)", id,
          input.project_id, fields, stamp);
    } else {
      db.execute(
          "INSERT INTO installations(id,project_id,site_id,fields_json,created_at,updated_at) "
          "VALUES(?1,?2,?3,?4,?5,?5)",
          id, input.project_id, input.parent_id, fields, stamp);
    }
  } else {
    id = *input.id;
    // The table name comes from the fixed kind map, never from input.
    const std::string exists =
        "SELECT EXISTS(SELECT 1 FROM " + std::string(write.table.name) + " WHERE id=?1 AND project_id=?2)";
    // Tested apart from the revision so that a record of another project gets its own message. An
    // id that does not exist gets the same one.
    if (db.query_int(exists, id, input.project_id) == 0)
      throw invalid("Le rattachement d’un élément existant ne peut pas être déplacé.");
    int changed = 0;
    if (input.revision) {
      // The project is matched again beside the revision. For an installation the parent is
      // rewritten at each save, so an input without parent_id detaches it from its site; for a
      // site parent_id is not used.
      changed = site ? db.execute(
                           "UPDATE sites SET fields_json=?1,revision=revision+1,updated_at=?2 WHERE id=?3 AND "
                           "project_id=?4 AND revision=?5",
                           fields, stamp, id, input.project_id, *input.revision)
                     : db.execute(
                           "UPDATE installations SET site_id=?1,fields_json=?2,revision=revision+1,updated_at=?3 "
                           "WHERE id=?4 AND project_id=?5 AND revision=?6",
                           input.parent_id, fields, stamp, id, input.project_id, *input.revision);
    }
    if (changed != 1) throw invalid("Cet élément a changé. Rechargez-le.");
  }
  database::audit(db, write.user_id, "business_record_saved", write.table.name, id);
  // The project is what gets journalled, even when one site or installation changed.
  journal_project(db, input.project_id);
  transaction.commit();
  return id;
}

// Sites come first, so a reader going through the list meets them before the installations that
// name them as parent. The id settles equal creation times, which keeps the order stable between
// calls.
std::vector<Record> records(const sqlite::Connection& db, std::string_view project_id) {
  std::vector<Record> records;
  append(db, "SELECT id,NULL,revision,fields_json FROM sites WHERE project_id=?1 ORDER BY created_at,id", "site",
         project_id, records);
  append(db, "SELECT id,site_id,revision,fields_json FROM installations WHERE project_id=?1 ORDER BY created_at,id",
         "installation", project_id, records);
  return records;
}

}  // namespace projects
