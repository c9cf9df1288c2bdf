// The purge of duplicate geo sources: of each group of copies of one file,
// the copies some record cites stay, or the lowest id when none is cited.
// The opening runs it once (database::maintenance::run_once).
#include "geo/sources.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace geo {
namespace {

constexpr std::string_view cited_query =
    "SELECT EXISTS(SELECT 1 FROM geo_plans WHERE instr(document_json,?1)>0)\n"
    "             OR EXISTS(SELECT 1 FROM geo_plan_history WHERE instr(document_json,?1)>0)\n"
    "             OR EXISTS(SELECT 1 FROM project_documents WHERE instr(payload,?1)>0)\n"
    "             OR EXISTS(SELECT 1 FROM geo_source_chunks WHERE source_id=?2)\n"
    "             OR EXISTS(SELECT 1 FROM sync_bases WHERE instr(state_json,?1)>0)\n"
    "             OR EXISTS(SELECT 1 FROM sync_outbox WHERE instr(request_json,?1)>0 OR "
    "instr(coalesce(base_json,''),?1)>0)";

// Whether some record refers to geo source `id`: the quoted id is the form a
// JSON document holds it in.
bool cited(const sqlite::Connection& db, std::string_view id) {
  auto statement = db.prepare(cited_query);
  std::string quoted(1, '"');
  quoted.append(id).push_back('"');
  statement.bind(1, quoted);
  statement.bind(2, id);
  if (!statement.step()) throw sqlite::Error(sqlite::Error::no_row, "query returned no row");
  return statement.strict_int(0) != 0;
}

}  // namespace

void purge_duplicate_sources(sqlite::Connection& db) {
  struct Group {
    std::string project_id, sha256, kind;
  };
  std::vector<Group> groups;
  {
    auto statement = db.prepare(
        "SELECT project_id,sha256,kind FROM geo_sources GROUP BY project_id,sha256,kind HAVING count(*)>1");
    while (statement.step())
      groups.push_back({statement.strict_text(0), statement.strict_text(1), statement.strict_text(2)});
  }
  auto copies = db.prepare(
      "SELECT id,length(bytes) FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND kind=?3 ORDER BY id");
  auto remove = db.prepare("DELETE FROM geo_sources WHERE project_id=?1 AND id=?2");
  for (const Group& group : groups) {
    struct Copy {
      std::string id;
      bool referred;
    };
    std::vector<Copy> group_copies;
    copies.reset();
    copies.bind_all(group.project_id, group.sha256, group.kind);
    while (copies.step()) {
      std::string id = copies.strict_text(0);
      copies.strict_int(1);  // the length must read as an integer, as the group's other columns as text
      group_copies.push_back({std::move(id), false});
    }
    for (Copy& copy : group_copies) copy.referred = cited(db, copy.id);  // all before any deletion
    const bool any_cited = std::ranges::any_of(group_copies, &Copy::referred);
    for (std::size_t i = 0; i < group_copies.size(); ++i) {
      const bool stays = any_cited ? group_copies[i].referred : i == 0;
      if (stays) continue;
      remove.reset();
      remove.bind_all(group.project_id, group_copies[i].id);
      remove.run();
    }
  }
}

}  // namespace geo
