// Storing a notebook revision: the row, its history row, the acts the edit
// produced and the journal, in one savepoint.
#include "cahier_vt/collaboration.hpp"
#include "cahier_vt/cahier_vt.hpp"

#include "journal/business_sync.hpp"
#include "database/stamps.hpp"

#include "sync_protocol/cahier_collaboration/expansion.hpp"
#include "sync_protocol/cahier_collaboration/projection.hpp"

#include <new>

namespace cahier_vt {
namespace {

namespace collaboration = sync_protocol::cahier_collaboration;
using domain::AppError;

template <class T>
std::string written(const T& value, std::string_view refusal) {
  try {
    return common::to_text(value);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw AppError::validation(std::string(refusal));
  }
}

// Whether every reserve the new acts change has one head among `all`: only
// then do the acts say which photos a reserve still holds.
bool single_heads(const std::vector<collaboration::Received>& added,
                  const std::vector<collaboration::Received>& all) {
  for (const collaboration::Received& act : added) {
    const auto* change = std::get_if<collaboration::ReserveChange>(&act.event.action.content);
    if (change && collaboration::reserve_heads(all, change->reserve.id).size() != 1) return false;
  }
  return true;
}

}  // namespace

void store_with_acts(sqlite::Connection& db, std::string_view project, std::string_view id, std::int64_t revision,
                     const CahierVt& record, const CahierVt* previous,
                     const std::vector<collaboration::Received>& acts,
                     bool queue, const CahierVt* stored_version) {
  const std::string payload = written(stored_version ? *stored_version : record, "Cahier VT invalide.");
  sqlite::Savepoint savepoint(db, "store_notebook_revision");
  const std::vector<collaboration::Received> before = cahier_vt::acts(db, id);

  if (!previous) {
    db.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5)", id,
               project, revision, payload, record.updated_at);
  } else {
    drop_removed_photos(db, id, *previous, record);
    db.execute("UPDATE cahiers_vt SET revision=?1,payload=?2,updated_at=?3 WHERE id=?4", revision, payload,
               record.updated_at, id);
  }
  db.execute("INSERT INTO cahier_vt_events(id,cahier_id,revision,payload,created_at) VALUES(?1,?2,?3,?4,?5)",
             database::random_uuid(), id, revision, payload, record.updated_at);

  for (const collaboration::Received& act : acts) {
    db.execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,0)",
               act.event.id.to_string(), project, id, written(act, "Journal VT invalide"));
    journal::cahier_vt_act(db, project, act);
  }
  if (!acts.empty()) {
    const std::vector<collaboration::Received> after = cahier_vt::acts(db, id);
    if (single_heads(acts, after)) {
      drop_removed_photos(db, id, collaboration::project(record, before), collaboration::project(record, after));
    }
  }
  // The payload is a copy of the notebook: made only when it is journalled.
  if (queue && journal::bound(db)) journal::enqueue_after(db, project, id, sync_protocol::Payload{record});
  savepoint.commit();
}

}  // namespace cahier_vt
