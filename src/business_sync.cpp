/*
 * Turns the stored rows of a project into one payload and appends it to the outbox as a pending
 * operation. enqueue_project stops at once on an unbound profile; otherwise it reads the payload,
 * then the journal base and the newest unsettled operation, and inserts only after the size and
 * payload checks pass. Stored text that does not parse ends in the same validation refusal, while
 * a missing project or binding row is raised as a database error. Nothing here opens a
 * transaction, so the reads and the insert agree only inside the caller's.
 */
#include "business_sync.hpp"

#include "database/stamps.hpp"
#include "domain/app_error.hpp"

#include "common/json_codec.hpp"
#include "common/record.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/payload.hpp"

#include <optional>
#include <string>

namespace business_sync {
namespace {

using domain::AppError;

// The longest request_json of a project operation (1 MiB less 1 KiB).
constexpr std::size_t request_limit = 0xFFC00;

// Marked noreturn so that callers such as text_map_of may end on it without returning a value.
[[noreturn]] void refuse() { throw AppError::validation(std::string(invalid_data)); }

common::Uuid uuid_of(std::string_view text) {
  const auto id = common::Uuid::parse(text);
  if (!id) refuse();
  return *id;
}

// Only a ReadError becomes the refusal; any other exception passes through unchanged.
sync_protocol::TextMap text_map_of(const std::string& json) {
  try {
    return common::from_text<sync_protocol::TextMap>(json);
  } catch (const common::ReadError&) {
    refuse();
  }
}

// The records of one table, parent column as the literal "NULL" for sites.
void append_records(const sqlite::Connection& db, std::string_view sql, const char* kind, std::string_view project,
                    std::vector<sync_protocol::ProjectRecord>& records) {
  sqlite::Statement rows = db.prepare(sql);
  rows.bind(1, project);
  while (rows.step()) {
    sync_protocol::ProjectRecord record;
    record.id = uuid_of(rows.column_text(0));
    record.kind = kind;
    // The sites query selects a literal NULL here, so a site keeps no parent, while an
    // installation takes its site_id.
    if (const auto parent = rows.column_optional_text(1)) record.parent_id = uuid_of(*parent);
    record.fields = text_map_of(rows.column_text(2));
    records.push_back(std::move(record));
  }
}

}  // namespace

// EXISTS yields one row holding 0 or 1 even when the table is empty, so the query always has an
// integer to read.
bool bound(const sqlite::Connection& db) {
  return db.query_int("SELECT EXISTS(SELECT 1 FROM cloud_profile_binding WHERE id=1)") != 0;
}

sync_protocol::Project project_payload(const sqlite::Connection& db, std::string_view project_id) {
  sqlite::Statement row = db.prepare(
      "SELECT p.name,p.number,p.status,p.details_json,c.id,c.name FROM projects p LEFT JOIN companies c ON "
      "c.id=p.company_id WHERE p.id=?1");
  row.bind(1, project_id);
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no project row");
  sync_protocol::Project project;
  project.name = row.column_text(0);
  project.number = row.column_text(1);
  project.status = row.column_text(2);
  project.details = text_map_of(row.column_text(3));
  // The LEFT JOIN keeps a project without a company and gives NULL in both columns; the test must
  // come before uuid_of, which refuses text that is not an identifier.
  if (!row.is_null(4) && !row.is_null(5)) project.company = sync_protocol::Company{uuid_of(row.column_text(4)), row.column_text(5)};
  // Sites go in before installations, so a parent record precedes those that name it; ordering by
  // id gives the same rows the same sequence each time.
  append_records(db, "SELECT id,NULL,fields_json FROM sites WHERE project_id=?1 ORDER BY id", "site", project_id,
                 project.records);
  append_records(db, "SELECT id,site_id,fields_json FROM installations WHERE project_id=?1 ORDER BY id",
                 "installation", project_id, project.records);
  return project;
}

void check_project(const sync_protocol::Project& project) {
  if (!sync_protocol::Payload(project).validate()) refuse();
}

void enqueue_project(sqlite::Connection& db, std::string_view project_id) {
  if (!bound(db)) return;
  sync_protocol::Project project = project_payload(db, project_id);
  const auto organization = db.query_optional_text("SELECT organization_id FROM cloud_profile_binding WHERE id=1");
  if (!organization) throw sqlite::Error(sqlite::Error::no_row, "no profile binding");

  const auto base = db.query_optional_text("SELECT state_json FROM sync_bases WHERE kind='project' AND entity_id=?1",
                                           project_id);
  std::int64_t base_revision = 0;
  if (base) {
    try {
      base_revision = common::from_text<sync_protocol::State>(*base).revision;
    } catch (const common::ReadError&) {
      refuse();
    }
  }
  std::optional<common::Uuid> dependency;
  // Highest sequence wins among the listed statuses: with 5 pending, 8 in conflict and 9
  // superseded, the new operation depends on 8.
  if (const auto newest = db.query_optional_text(
          "SELECT operation_id FROM sync_outbox WHERE entity_id=?1 AND kind='project' AND "
          "status IN('pending','blocked','conflict','quarantined','rejected') ORDER BY sequence DESC LIMIT 1",
          project_id))
    dependency = uuid_of(*newest);

  sync_protocol::Operation operation;
  operation.operation_id = common::Uuid::v4();
  operation.organization_id = uuid_of(*organization);
  operation.project_id = uuid_of(project_id);
  // A project is its own entity, which is why the base and dependency lookups above search
  // entity_id with the project's id.
  operation.entity_id = operation.project_id;
  operation.base_revision = base_revision;
  operation.dependency = dependency;
  operation.payload = std::move(project);

  const std::string request = common::to_text(operation);
  // The limit applies to the serialised text in bytes, envelope included: 1,047,552 bytes pass,
  // one more is refused.
  if (request.size() > request_limit || !operation.payload.validate()) refuse();
  const std::string entity = operation.entity_id.to_string();
  // The base text is stored beside the request exactly as read, so it matches the base_revision
  // taken from it.
  db.execute(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,base_json,status,created_at) "
      "VALUES(?1,?2,?3,'project',?4,?5,'pending',?6)",
      operation.operation_id.to_string(), entity, entity, request, base, database::rfc3339_utc_now());
}

}  // namespace business_sync
