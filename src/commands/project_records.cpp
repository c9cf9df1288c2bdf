// The sites and installations of a project: save_project_record creates or
// edits one, list_project_records answers those of a project, sites first.
// Every save journals the whole project again.
#include "projects/projects.hpp"

#include "doors/gate.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <vector>

namespace commands::projects {

namespace {

void append(const sqlite::Connection& db, std::string_view sql, std::string_view kind, const std::string& project_id,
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

std::string save_project_record(shell::AppState& state, Record input) {
  const bool administrator = signed_in_administrator(state);
  return locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    writer(user);
    const bool admin = administrator && user.role == domain::Role::admin;
    sqlite::Connection& db = store.connection;
    const std::int64_t now = store.clock().unix_seconds();
    active_project(db, input.project_id, now);
    if (project_access::authority(db, input.project_id, admin, now) == project_access::agent)
      throw domain::AppError::forbidden(std::string(project_access::manager_message));
    fields_valid(input.fields);
    const auto name = input.fields.find("name");
    if (name == input.fields.end() || common::is_blank(name->second)) throw invalid("Renseignez la désignation.");
    if (input.equipment_id || (input.kind == "site" && input.parent_id))
      throw invalid("Rattachement incompatible avec ce type d’élément.");
    const Table found = table(input.kind);
    if (input.parent_id) same_project(db, "site", *input.parent_id, input.project_id);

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
          "SELECT EXISTS(SELECT 1 FROM " + std::string(found.name) + " WHERE id=?1 AND project_id=?2)";
      if (db.query_int(exists, id, input.project_id) == 0)
        throw invalid("Le rattachement d’un élément existant ne peut pas être déplacé.");
      int changed = 0;
      if (input.revision) {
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
    database::audit(db, user.id, "business_record_saved", found.name, id);
    journal_project(db, input.project_id);
    transaction.commit();
    return id;
  });
}

std::vector<Record> list_project_records(shell::AppState& state, std::string project_id) {
  return locked(state, [&](shell::Store& store) {
    security::current(store);
    const sqlite::Connection& db = store.connection;
    project_access::require(db, project_id, store.clock().unix_seconds());
    std::vector<Record> records;
    append(db, "SELECT id,NULL,revision,fields_json FROM sites WHERE project_id=?1 ORDER BY created_at,id", "site",
           project_id, records);
    append(db,
           "SELECT id,site_id,revision,fields_json FROM installations WHERE project_id=?1 ORDER BY created_at,id",
           "installation", project_id, records);
    return records;
  });
}

}  // namespace commands::projects

namespace commands {

void register_project_records(shell::Registry& registry) {
  registry.serve("save_project_record", &projects::save_project_record);
  registry.serve("list_project_records", &projects::list_project_records);
}

}  // namespace commands
