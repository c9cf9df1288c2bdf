// What the central service purged, erased from the workstation: a notebook
// with everything hanging on it, and a photo once its last operation is
// settled; the rows the journal and the missions have erased through the
// notebook; and the count shown before a definitive deletion.
#include "cahier_vt/cahier_vt.hpp"
#include "journal/erase.hpp"
#include "journal/photo_purge.hpp"

#include "database/audit.hpp"
#include "database/stamps.hpp"

#include <array>

namespace cahier_vt {
namespace {

constexpr std::string_view notebook_operations =
    "SELECT operation_id FROM sync_outbox WHERE (kind='cahier_vt' AND entity_id=?1) OR "
    "(kind IN('cahier_vt_photo','cahier_vt_act') AND "
    "coalesce(json_extract(request_json,'$.payload.data.cahierId'),json_extract(request_json,'$.payload.data.event."
    "cahierId'))=?1)";

// The history rows before the notebook row they point at.
constexpr std::array<std::string_view, 4> notebook_erasure = {
    "DELETE FROM cahier_vt_photos WHERE cahier_id=?1",
    "DELETE FROM cahier_vt_events WHERE cahier_id=?1",
    "DELETE FROM cahier_vt_acts WHERE cahier_id=?1",
    "DELETE FROM cahiers_vt WHERE id=?1",
};

}  // namespace

std::vector<std::string> erase_purged(sqlite::Connection& db, const std::string& notebook_id) try {
  const std::string project =
      db.query_optional_text("SELECT project_id FROM cahiers_vt WHERE id=?1", notebook_id).value_or("");
  std::vector<std::string> sheets;
  sqlite::Statement drawn = db.prepare("SELECT id FROM fiches_anomalie WHERE json_extract(payload,'$.reserve.cahierId')=?1");
  drawn.bind(1, notebook_id);
  while (drawn.step()) sheets.push_back(drawn.column_text(0));
  // Listed first: the journal's retention triggers give up the notebook's
  // operations only for a listed notebook.
  db.execute("INSERT OR IGNORE INTO cahier_vt_purges(id,project_id,purged_at) VALUES(?1,?2,?3)", notebook_id, project,
             database::rfc3339_utc_now());
  journal::erase_operations(db, notebook_operations, notebook_id);
  journal::erase_base(db, "cahier_vt", notebook_id);
  journal::erase_notebook_photo_bases(db, notebook_id);
  for (const std::string_view statement : notebook_erasure) db.execute(statement, notebook_id);
  database::audit(db, std::nullopt, "cahier_vt.purged_now", "cahier_vt", notebook_id);
  return sheets;
} catch (const sqlite::Error& error) {
  throw domain::AppError::from(error);
}

bool photo_purged(const sqlite::Connection& db, std::string_view photo_id) {
  return db.query_int("SELECT EXISTS(SELECT 1 FROM cahier_vt_photo_purges WHERE id=?1)", photo_id) != 0;
}

void purge_photo(sqlite::Connection& db, std::string_view photo_id) {
  journal::record_photo_purge(db, photo_id);
  erase_photo(db, photo_id);
  journal::erase_settled_photo(db, photo_id);
}

void erase_photo(sqlite::Connection& db, std::string_view photo_id) {
  db.execute("DELETE FROM cahier_vt_photos WHERE id=?1", photo_id);
}

void erase_local_act(sqlite::Connection& db, std::string_view act_id) {
  db.execute_cached("DELETE FROM cahier_vt_acts WHERE id=?1 AND received=0", act_id);
}

void purge_acknowledged_photo(sqlite::Connection& db, std::string_view photo_id) {
  if (photo_purged(db, photo_id)) purge_photo(db, photo_id);
}

nlohmann::json purge_summary(const sqlite::Connection& db, std::string_view id, std::int64_t now) {
  const Stored stored = load(db, id, now);
  const std::int64_t reserves = static_cast<std::int64_t>(stored.notebook.reserves.size());
  const std::int64_t photos = db.query_int("SELECT count(*) FROM cahier_vt_photos WHERE cahier_id=?1", id);
  const std::int64_t fiches =
      db.query_int("SELECT count(*) FROM fiches_anomalie WHERE json_extract(payload,'$.reserve.cahierId')=?1", id);
  return {{"fiches", fiches}, {"photos", photos}, {"reserves", reserves}};
}

void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM cahier_vt_events WHERE "
             "cahier_id IN(SELECT id FROM cahiers_vt WHERE project_id=?1)",
             project_id);
  db.execute("DELETE FROM cahier_vt_photos WHERE project_id=?1", project_id);
  db.execute("DELETE FROM cahiers_vt WHERE project_id=?1", project_id);
}

}  // namespace cahier_vt
