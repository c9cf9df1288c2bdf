// Fuzzes the save road of a geo plan: the input is an operation id (its
// length in the first byte) and the JSON text of a document, read strictly
// as the command door reads it, saved for the administrator over a stored
// plan on an in-memory store. Every input is refused with the tables
// exactly as they were, replayed with nothing written, or stored whole: the
// row at the next revision holding the answer's compact text, one history
// row of the operation with the same text and one more audit event.
#include "cahier_vt/fuzz/notebook_store.hpp"
#include "domain/app_error.hpp"
#include "geo/plans.hpp"

#include "common/json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

namespace {

using nlohmann::json;

using notebook_fuzzing::project;
constexpr std::string_view plan_id = "7d1c6a8e-3b2f-4c5d-9e8f-0a1b2c3d4e5f";
constexpr std::int64_t now = 1'750'000'000;

sqlite::Connection& store() {
  static sqlite::Connection db = [] {
    // The administrator 'id-admin' (Anne Martin) and the active project.
    sqlite::Connection made = notebook_fuzzing::seeded_store();
    made.execute("INSERT INTO sites(id,project_id,fields_json,created_at,updated_at) VALUES('s1',?1,'{}','t','t')",
                 project);
    made.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES('src-1',?1,'plan.pdf','00',"
                 "'pdf',x'00')",
                 project);
    const std::string stored = R"({"id":")" + std::string(plan_id) + R"(","name":"Plan","objects":[],"projectId":")" +
                               std::string(project) + R"(","revision":1,"schema":1,"shared":false})";
    made.execute("INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES(?1,?2,1,?3,'t')",
                 plan_id, project, stored);
    made.execute("INSERT INTO geo_plan_history(operation_id,plan_id,revision,actor,document_json,created_at) "
                 "VALUES('op-stored',?1,1,'id-admin',?2,'t')",
                 plan_id, stored);
    return made;
  }();
  return db;
}

std::string dump(const sqlite::Connection& db) {
  std::string text;
  for (const char* table : {"geo_plans", "geo_plan_history_packed", "audit_events", "sync_outbox"}) {
    sqlite::Statement rows = db.prepare(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    while (rows.step()) {
      for (int column = 0; column < rows.column_count(); ++column) {
        text += rows.is_null(column) ? "\x01" : rows.column_text(column);
        text += '\x02';
      }
      text += '\n';
    }
    text += '\x03';
  }
  return text;
}

domain::User administrator() {
  domain::User user;
  user.id = "id-admin";
  user.first_name = "Anne";
  user.last_name = "Martin";
  user.role = domain::Role::admin;
  return user;
}

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t id_length = std::min<std::size_t>(data[0], size - 1);
  const std::string operation(reinterpret_cast<const char*>(data) + 1, id_length);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1 + id_length, size - 1 - id_length);
  json plan;
  try {
    plan = common::parse_json(text);
  } catch (const common::ReadError&) {
    return 0;  // the door refuses it before the command runs
  }
  sqlite::Connection& db = store();
  const std::string before = dump(db);
  const std::int64_t audits = db.query_int("SELECT count(*) FROM audit_events");
  json answer;
  try {
    answer = geo::save(db, administrator(), plan, operation, now);
  } catch (const domain::AppError&) {
    require(dump(db) == before);
    return 0;
  }
  const std::string written = common::write_json(answer);
  const std::optional<std::string> history =
      db.query_optional_text("SELECT document_json FROM geo_plan_history WHERE operation_id=?1", operation);
  require(history == written);
  if (dump(db) == before) return 0;  // a replay
  require(answer.is_object() && answer["id"].is_string() && answer["projectId"].is_string());
  const std::string& id = answer["id"].get_ref<const std::string&>();
  require(db.query_optional_text("SELECT document_json FROM geo_plans WHERE id=?1", id) == written);
  require(db.query_int("SELECT revision FROM geo_plans WHERE id=?1", id) == answer["revision"].get<std::int64_t>());
  require(db.query_int("SELECT count(*) FROM audit_events") == audits + 1);
  return 0;
}
