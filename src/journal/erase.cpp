/*
 * Removes journal rows of an operation selection, an entity or a whole project with plain DELETE
 * statements on the connection it is given. Operations are reached through sync_outbox, so the
 * rows that refer to them go while the outbox can still name them; bases and conflicts can also be
 * removed by kind and entity. Nothing here opens a transaction or converts a database error, so
 * both are left to the caller.
 */
#include "journal/erase.hpp"

#include <array>
#include <string>

namespace journal {

// `selected` is pasted into each statement as SQL text and evaluated afresh each time; only `id`
// is bound. A selection that reads sync_outbox therefore still finds its rows in the first two
// deletes.
void erase_operations(sqlite::Connection& db, std::string_view selected, std::string_view id) {
  // The receipts' guard reads their operation: the operations go last.
  for (const std::string_view erase : std::array<std::string_view, 3>{
           "DELETE FROM sync_conflicts WHERE operation_id IN(", "DELETE FROM sync_receipt_history WHERE operation_id IN(",
           "DELETE FROM sync_outbox WHERE operation_id IN("})
    db.execute(std::string(erase) + std::string(selected) + ")", id);
}

void erase_base(sqlite::Connection& db, std::string_view kind, std::string_view entity_id) {
  db.execute_cached("DELETE FROM sync_bases WHERE kind=?1 AND entity_id=?2", kind, entity_id);
}

void erase_notebook_photo_bases(sqlite::Connection& db, std::string_view notebook_id) {
  db.execute("DELETE FROM sync_bases WHERE kind='cahier_vt_photo' AND json_extract(state_json,'$.payload.data.cahierId')=?1",
             notebook_id);
}

void erase_conflicts(sqlite::Connection& db, std::string_view kind, std::string_view entity_id) {
  db.execute("DELETE FROM sync_conflicts WHERE entity_id=?1 AND json_extract(local_json,'$.payload.kind')=?2", entity_id,
             kind);
}

void erase_project(sqlite::Connection& db, std::string_view project_id) {
  // Receipts and conflicts find their project only through sync_outbox, so both deletes must
  // precede the one that empties it.
  db.execute("DELETE FROM sync_receipt_history WHERE "
             "operation_id IN(SELECT operation_id FROM sync_outbox WHERE project_id=?1)",
             project_id);
  db.execute("DELETE FROM sync_conflicts WHERE "
             "operation_id IN(SELECT operation_id FROM sync_outbox WHERE project_id=?1)",
             project_id);
  db.execute("DELETE FROM sync_outbox WHERE project_id=?1", project_id);
  // The project's own base is matched by its id, the others by the projectId in their state.
  // json_valid comes first because json_extract raises an error on malformed text.
  db.execute("DELETE FROM sync_bases WHERE "
             "(kind='project' AND entity_id=?1) OR "
             "(json_valid(state_json) AND json_extract(state_json,'$.projectId')=?1)",
             project_id);
}

}  // namespace journal
