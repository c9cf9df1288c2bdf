// The project record as it travels: the project's row, its company and the
// tree of its sites and installations, journalled whole on every change; and
// the projects that count as synchronised.
#include "journal/business_sync.hpp"
#include "journal/guard.hpp"

#include "doors/project_access.hpp"

#include "sync_protocol/payload.hpp"

#include <string>

namespace journal {
namespace {

// The records of one table, parent column as the literal "NULL" for sites.
void append_project_records(const sqlite::Connection& db, std::string_view sql, const char* kind,
                            std::string_view project, std::vector<sync_protocol::ProjectRecord>& records) {
  sqlite::Statement rows = db.prepare(sql);
  rows.bind(1, project);
  while (rows.step()) {
    sync_protocol::ProjectRecord record;
    record.id = uuid(rows.column_text(0));
    record.kind = kind;
    // The sites query selects a literal NULL here, which leaves parent_id unset; an installation
    // gets the id of its site.
    if (const auto parent = rows.column_optional_text(1)) record.parent_id = uuid(*parent);
    record.fields = decode<sync_protocol::TextMap>(rows.column_text(2));
    records.push_back(std::move(record));
  }
}

}  // namespace

sync_protocol::Project project_payload(const sqlite::Connection& db, std::string_view project_id) {
  return storage_guard([&] {
    sqlite::Statement row = db.prepare(
        "SELECT p.name,p.number,p.status,p.details_json,c.id,c.name FROM projects p LEFT JOIN companies c ON "
        "c.id=p.company_id WHERE p.id=?1");
    row.bind(1, project_id);
    // A missing project throws, so no empty record can be journalled in its place.
    if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no project row");
    sync_protocol::Project project;
    project.name = row.column_text(0);
    project.number = row.column_text(1);
    project.status = row.column_text(2);
    // The LEFT JOIN still answers the project when it has no company row, with columns 4 and 5
    // both NULL; the company is set when id and name are both present.
    if (!row.is_null(4) && !row.is_null(5))
      project.company = sync_protocol::Company{uuid(row.column_text(4)), row.column_text(5)};
    project.details = decode<sync_protocol::TextMap>(row.column_text(3));
    // Sites are appended before installations, so the parents come first in the list. The ordering
    // by id keeps the payload the same for the same rows.
    append_project_records(db, "SELECT id,NULL,fields_json FROM sites WHERE project_id=?1 ORDER BY id", "site",
                           project_id, project.records);
    append_project_records(db, "SELECT id,site_id,fields_json FROM installations WHERE project_id=?1 ORDER BY id",
                           "installation", project_id, project.records);
    return project;
  });
}

void check_project(const sync_protocol::Project& project) {
  if (!sync_protocol::Payload(project).validate()) throw invalid();
}

void enqueue_project(sqlite::Connection& db, std::string_view project_id) {
  // Tested first, so an unbound database does not pay for reading the whole tree.
  if (!bound(db)) return;
  // The project is its own entity, which is why its id is passed twice.
  enqueue_after(db, project_id, project_id, project_payload(db, project_id));
}

std::vector<std::string> synced_projects(const sqlite::Connection& db) {
  return storage_guard([&] {
    std::vector<std::string> ids;
    // One base or one outbox row is enough, whatever the row's status: an active project whose
    // only operation was rejected still counts, while a project in another status does not, even
    // with a base.
    sqlite::Statement rows = db.prepare(
        "SELECT p.id FROM projects p WHERE p.status IN('active','preparation') AND (EXISTS(SELECT 1 FROM sync_bases b "
        "WHERE b.kind='project' AND b.entity_id=p.id) OR EXISTS(SELECT 1 FROM sync_outbox o WHERE o.kind='project' "
        "AND o.entity_id=p.id)) ORDER BY p.id");
    while (rows.step()) ids.push_back(rows.column_text(0));
    std::vector<std::string> kept;
    // Read once, so that every project is judged at the same instant.
    const std::int64_t now = project_access::now();
    for (std::string& id : ids) {
      // An id that is not a UUID is passed over without failing the whole list; cable_type_for
      // converts each id it is given.
      if (!common::Uuid::parse(id)) continue;
      if (project_access::allowed(db, id, now)) kept.push_back(std::move(id));
    }
    return kept;
  });
}

}  // namespace journal
