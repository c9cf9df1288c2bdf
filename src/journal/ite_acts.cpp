// Two journalled records of their own: an ITE calculation sheet, read back
// from its stored row (and its newest frozen version when the change froze
// one), and a notebook collaboration act, chained behind the project's
// newest unsent notebook traffic so that the acts of one edit travel in the
// order they were made.
#include "journal/business_sync.hpp"
#include "journal/chunks.hpp"
#include "journal/guard.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace journal {

void enqueue_sheet_change(sqlite::Connection& db, std::string_view sheet_id, bool with_version, bool deleted) {
  if (!bound(db)) return;
  storage_guard([&] {
    sqlite::Statement row =
        db.prepare("SELECT project_id,title,input_json,result_json,completed_at FROM ite_sheets WHERE id=?1");
    row.bind(1, sheet_id);
    if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no ITE sheet row");
    if (row.is_null(0)) throw sqlite::Error(sqlite::Error::no_row, "ITE sheet without a project");
    const std::string project_id = row.column_text(0);
    sync_protocol::Sheet sheet;
    sheet.deleted = deleted;
    sheet.title = row.column_text(1);
    const std::string inputs = row.column_text(2);
    const std::string result = row.column_text(3);
    sheet.completed_at = row.column_optional_text(4);

    if (with_version) {
      sqlite::Statement version =
          db.prepare("SELECT id,created_at FROM ite_versions WHERE sheet_id=?1 ORDER BY version DESC LIMIT 1");
      version.bind(1, sheet_id);
      if (!version.step()) throw sqlite::Error(sqlite::Error::no_row, "no ITE version row");
      sheet.version = sync_protocol::FrozenVersion{uuid(version.column_text(0)), version.column_text(1)};
    }
    sheet.inputs = decode<sync_protocol::TextMap>(inputs);
    sheet.result = decode<nlohmann::json>(result);
    enqueue_after(db, project_id, sheet_id, std::move(sheet));
  });
}

void cahier_vt_act(sqlite::Connection& db, std::string_view project_id,
                   sync_protocol::cahier_collaboration::Received act) {
  storage_guard([&] {
    const auto unsent = newest_operation_of(db,
                                            "SELECT operation_id FROM sync_outbox WHERE project_id=?1 AND "
                                            "kind IN('project','cahier_vt','cahier_vt_act','cahier_vt_photo') AND "
                                            "status IN('pending','blocked') ORDER BY sequence DESC LIMIT 1",
                                            project_id);
    const std::string entity = act.event.id.to_string();
    enqueue_after(db, project_id, entity, std::move(act), unsent);
  });
}

}  // namespace journal
