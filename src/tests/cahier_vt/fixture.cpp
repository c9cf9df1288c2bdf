/*
 * Supplies the notebook tests with their data and their shortcuts. The seed methods insert rows
 * directly through on_db, bypassing the commands, so a test can start from a state of its
 * choosing; create and save go through the registry as a caller would. stored and dump then read
 * the tables back, one notebook decoded or seven tables as text. Seeded rows belong to project_,
 * which the constructor creates before a test body runs.
 */
#include "tests/cahier_vt/fixture.hpp"

#include "database/stamps.hpp"

#include "common/uuid.hpp"

namespace cahier_vt_testing {

cv::CahierVt notebook(const std::string& creator) {
  cv::CahierVt n;
  n.state = "preparation";
  n.creator = creator;
  n.creator_name = "Anne Martin";
  n.created_at = "2025-06-01T08:00:00+00:00";
  n.updated_at = "2025-06-01T08:00:00+00:00";
  n.header.title = "Poste de Lyon";
  n.header.number = "A12";
  n.header.indice = "b";
  cv::Fiche unit;
  unit.id = "f1f1f1f1f1f1f1f1f1f1";
  unit.kind = "unit";
  unit.template_number = 7;
  unit.template_title = "Signal";
  unit.identification = "Carré C1";
  cv::Operation op1;
  op1.id = "0a0a0a0a0a0a0a0a0a01";
  op1.label = "Contrôle du feu";
  // Copied to keep the other members alike; the id and label are then replaced so that the two
  // operations stay distinct.
  cv::Operation op2 = op1;
  op2.id = "0a0a0a0a0a0a0a0a0a02";
  op2.label = "Contrôle de la plaque";
  unit.sections.push_back({"Rubrique", {op1, op2}});
  n.fiches.push_back(unit);
  // The numbers do not follow the order of the list: r1 has 5 and r2 has 3, so a position cannot
  // be taken for a number.
  n.reserves.push_back({"r1", 5, "Câble mal serré", "", std::nullopt, std::nullopt, {}});
  n.reserves.push_back({"r2", 3, "Plaque absente", "", std::nullopt, std::nullopt, {}});
  return n;
}

cc::Received reserve_act(const std::string& id, const std::string& cahier, const cv::Reserve& reserve,
                         const std::string& actor) {
  // Both ids must be valid UUID text, since the parsed values are dereferenced without a check.
  cc::Event event{*common::Uuid::parse(id), *common::Uuid::parse(cahier), actor, "Anne Martin",
                  "2025-06-02T10:00:00+00:00", cc::Action{cc::ReserveChange{reserve, {}, false, ""}}};
  return {std::move(event), "", false, std::nullopt};
}

NotebookDesk::NotebookDesk() : project_(seed_project()) {}

std::string NotebookDesk::seed_notebook(const cv::CahierVt& notebook, std::int64_t revision) {
  const std::string id = common::Uuid::v4().to_string();
  // Serialised once and used for both rows, so the notebook and its history hold identical text.
  // No audit event or journal row is added.
  const std::string payload = common::to_text(notebook);
  on_db([&](sqlite::Connection& db) {
    db.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5)", id,
               project_, revision, payload, notebook.updated_at);
    db.execute("INSERT INTO cahier_vt_events(id,cahier_id,revision,payload,created_at) VALUES(?1,?2,?3,?4,?5)",
               database::random_uuid(), id, revision, payload, notebook.updated_at);
  });
  return id;
}

// The row takes its id from the event, while the notebook column comes from the argument; the
// caller has to keep that one equal to the id inside the event.
void NotebookDesk::seed_act(const std::string& cahier, const cc::Received& act, bool received) {
  on_db([&](sqlite::Connection& db) {
    db.execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,?5)",
               act.event.id.to_string(), project_, cahier, common::to_text(act), received ? 1 : 0);
  });
}

// The request is an empty object and the date is fixed, so seeded rows differ by kind, entity and
// status but cannot be ordered by time.
void NotebookDesk::seed_operation(const std::string& kind, const std::string& entity, const std::string& status) {
  on_db([&](sqlite::Connection& db) {
    db.execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
        "VALUES(?1,?2,?3,?4,'{}',?5,'2025-06-01T08:00:00+00:00')",
        database::random_uuid(), entity, project_, kind, status);
  });
}

// Meant for comparing two moments of one test. Rows come in rowid order, so equal content gives
// equal text; a change in another table, such as projects, goes unnoticed.
std::string NotebookDesk::dump() {
  return on_db([](sqlite::Connection& db) {
    std::string text;
    for (const char* table : {"cahiers_vt", "cahier_vt_events", "cahier_vt_acts", "cahier_vt_photos",
                              "cahier_vt_photo_purges", "sync_outbox", "audit_events"}) {
      // A table name cannot be a bound parameter, so it is joined into the text from the fixed
      // list above.
      sqlite::Statement rows = db.prepare(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
      text += table;
      text += '\n';
      while (rows.step()) {
        for (int column = 0; column < rows.column_count(); ++column) {
          text += rows.is_null(column) ? "NULL" : rows.column_text(column);
          text += '|';
        }
        text += '\n';
      }
    }
    return text;
  });
}

nlohmann::json NotebookDesk::json_of(const cv::CahierVt& notebook) {
  return nlohmann::json::parse(common::to_text(notebook));
}

projects_testing::Reply NotebookDesk::create(const cv::CahierVt& notebook, const std::string& project) {
  return invoke("cahier_vt_create", {{"projectId", project}, {"cahier", json_of(notebook)}});
}

// When seen is not given, seenActs is still sent, as an explicit null.
projects_testing::Reply NotebookDesk::save(const std::string& id, std::int64_t expected,
                                           const cv::CahierVt& notebook, nlohmann::json seen) {
  return invoke("cahier_vt_save",
                {{"id", id}, {"expectedRevision", expected}, {"cahier", json_of(notebook)}, {"seenActs", seen}});
}

// The row must exist: the optional payload is dereferenced directly.
cv::CahierVt NotebookDesk::stored(const std::string& id) {
  return on_db([&](sqlite::Connection& db) {
    return cahier_vt::decode(*db.query_optional_text("SELECT payload FROM cahiers_vt WHERE id=?1", id));
  });
}

// The grant runs from a minute ago to a day ahead, so it is in force throughout the test. Passing
// nullopt gives a grant without a role.
void NotebookDesk::bind_with_grant(std::optional<std::string> role) {
  bind();
  grant(project_, true, std::move(role), now() - 60, now() + 86'400);
}

}  // namespace cahier_vt_testing
