// An anomaly sheet as the synchronisation received it, or as the central
// service purged it.
#include "fiches_anomalie/fiches_anomalie.hpp"
#include "journal/erase.hpp"

#include "database/stamps.hpp"
#include "domain/app_error.hpp"

namespace fiches_anomalie {
namespace {

constexpr std::string_view sheet_operations = "SELECT operation_id FROM sync_outbox WHERE kind='fiche_anomalie' AND entity_id=?1";

}  // namespace

// A sheet new to the store starts at revision 1; each later reception replaces its number, payload
// and date and adds 1 to the revision held here. The project of an existing row is left as it was.
void materialize(sqlite::Connection& db, const sync_protocol::State& state, std::int64_t number,
                 std::string_view payload) {
  db.execute_cached(
      "INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES(?1,?2,?3,1,?4,?5) "
      "ON CONFLICT(id) DO UPDATE SET number=excluded.number,payload=excluded.payload,updated_at=excluded.updated_at,"
      "revision=revision+1",
      state.entity_id.to_string(), state.project_id.to_string(), number, payload, state.accepted_at);
}

void erase_local(sqlite::Connection& db, std::string_view sheet_id) {
  db.execute_cached("DELETE FROM fiches_anomalie WHERE id=?1", sheet_id);
}

// The try block spans the whole body, so an SQLite error from any step leaves as an AppError. No
// transaction is opened here.
void erase_purged(sqlite::Connection& db, const std::vector<std::string>& sheet_ids) try {
  const std::string now = database::rfc3339_utc_now();
  for (const std::string& sheet : sheet_ids) {
    // Has to be read before the row is deleted below. A sheet the store does not hold still gets
    // its purge mark, with an empty project.
    const std::string project =
        db.query_optional_text("SELECT project_id FROM fiches_anomalie WHERE id=?1", sheet).value_or("");
    db.execute("INSERT OR IGNORE INTO fiche_anomalie_purges(id,project_id,purged_at) VALUES(?1,?2,?3)", sheet,
               project, now);
    journal::erase_operations(db, sheet_operations, sheet);
    journal::erase_base(db, "fiche_anomalie", sheet);
    db.execute("DELETE FROM fiches_anomalie WHERE id=?1", sheet);
  }
} catch (const sqlite::Error& error) {
  throw domain::AppError::from(error);
}

}  // namespace fiches_anomalie
