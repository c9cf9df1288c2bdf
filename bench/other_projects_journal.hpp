// A journal of other projects' operations, for the lists whose cost must
// follow their own project's rows: `count` rows over 100 projects, of the
// kinds the lists read (planning events, notebooks, their acts, anomaly
// sheets, missions) in every status, each with a request of a few hundred
// bytes, in one transaction.
#pragma once

#include "sqlite/sqlite.hpp"

#include "common/uuid.hpp"

#include <array>
#include <string>
#include <vector>

namespace other_projects_journal {

inline constexpr int operations = 100'000;

inline void seed(sqlite::Connection& db, int count = operations) {
  constexpr std::array kinds{"planning_event", "cahier_vt", "cahier_vt_act", "fiche_anomalie", "mission"};
  constexpr std::array statuses{"pending", "accepted", "rejected", "quarantined", "superseded", "blocked", "conflict"};
  std::vector<std::string> projects;
  for (int i = 0; i < 100; ++i) projects.push_back(common::Uuid::v4().to_string());
  const std::string filler(300, 'x');
  sqlite::Transaction seeding(db);
  sqlite::Statement insert = db.prepare(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,'2026-01-01T00:00:00+00:00')");
  for (int i = 0; i < count; ++i) {
    const char* kind = kinds[static_cast<std::size_t>(i) % kinds.size()];
    insert.reset();
    insert.bind_all(common::Uuid::v4().to_string(), common::Uuid::v4().to_string(),
                    projects[static_cast<std::size_t>(i) % projects.size()], kind,
                    std::string(R"({"payload":{"kind":")") + kind + R"(","data":{"notes":")" + filler + R"("}}})",
                    statuses[static_cast<std::size_t>(i / 5) % statuses.size()]);
    insert.step();
  }
  seeding.commit();
}

}  // namespace other_projects_journal
