// The read of a sheet's history for the signed-in user, apart from the
// history writer so that the writers of received sheets link without the
// shell.
#include "doors/sheet_revisions.hpp"

#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "shell/security_session.hpp"

namespace doors::sheet_revisions {

void read_history(shell::AppState& state, std::string_view project_id, std::string_view sheet_id,
                  std::string_view query, const std::function<void(const sqlite::Statement&)>& each) {
  doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    sqlite::Connection& db = store.connection;
    if (!project_access::allowed(db, project_id, store.clock().unix_seconds())) throw project_access::denied();
    sqlite::CachedStatement rows = db.cached(query);
    rows->bind(1, sheet_id).bind(2, project_id);
    while (rows->step()) each(*rows);
  });
}

}  // namespace doors::sheet_revisions
