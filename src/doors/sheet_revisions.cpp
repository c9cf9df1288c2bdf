#include "doors/sheet_revisions.hpp"

#include "doors/gate.hpp"
#include "project_access.hpp"
#include "shell/security_session.hpp"

namespace commands::sheet_revisions {

void record(sqlite::Connection& db, const HistoryTable& history, std::string_view sheet_id, std::int64_t revision,
            std::string_view payload, std::string_view by, std::string_view by_name, std::string_view at) {
  db.execute("INSERT OR IGNORE INTO " + std::string(history.table) + "(" + std::string(history.sheet_column) +
                 ",revision,payload,saved_by,saved_by_name,saved_at) VALUES(?1,?2,?3,?4,?5,?6)",
             sheet_id, revision, payload, by, by_name, at);
}

void read_history(shell::AppState& state, std::string_view project_id, std::string_view sheet_id,
                  std::string_view query, const std::function<void(const sqlite::Statement&)>& each) {
  locked(state, [&](shell::Store& store) {
    security::current(store);
    sqlite::Connection& db = store.connection;
    if (!project_access::allowed(db, project_id, store.clock().unix_seconds())) throw project_access::denied();
    sqlite::Statement rows = db.prepare(query);
    rows.bind(1, sheet_id).bind(2, project_id);
    while (rows.step()) each(rows);
  });
}

}  // namespace commands::sheet_revisions
