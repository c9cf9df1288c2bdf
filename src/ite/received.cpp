// A sheet and its versions as the synchronisation received them.
#include "ite/sheets.hpp"
#include "journal/business_sync.hpp"

namespace ite::sheets {

// Writes a received state over the local row, or creates it at revision 1. On conflict the
// creator, creation time and project stay as stored, while the local revision goes up by one. It
// opens no transaction, so grouping it with other writes is up to the caller.
void materialize(sqlite::Connection& db, const sync_protocol::State& state, const sync_protocol::Sheet& sheet) {
  // A missing and an empty installationId both become NULL in the column.
  const auto installation = sheet.inputs.find("installationId");
  const std::optional<std::string> installation_id =
      installation != sheet.inputs.end() && !installation->second.empty()
          ? std::optional<std::string>(installation->second)
          : std::nullopt;
  // A state that is not deleted writes NULL here, so it also brings back a row that was marked
  // deleted.
  const std::optional<std::string> deleted_at =
      sheet.deleted ? std::optional<std::string>(state.accepted_at) : std::nullopt;
  const std::string author = state.author_id.to_string();
  db.execute_cached(
      "INSERT INTO ite_sheets(id,title,input_json,result_json,revision,created_by,updated_by,created_at,updated_at,"
      "project_id,completed_at,installation_id,intervention_id,deleted_at) "
      "VALUES(?1,?2,?3,?4,1,?5,?5,?6,?6,?7,?8,?9,NULL,?10) ON CONFLICT(id) DO UPDATE SET title=excluded.title,"
      "input_json=excluded.input_json,result_json=excluded.result_json,updated_by=excluded.updated_by,"
      "updated_at=excluded.updated_at,completed_at=excluded.completed_at,revision=revision+1,"
      "installation_id=excluded.installation_id,intervention_id=NULL,deleted_at=excluded.deleted_at",
      state.entity_id.to_string(), sheet.title, journal::json(sheet.inputs), journal::json(sheet.result), author,
      state.accepted_at, state.project_id.to_string(), sheet.completed_at, installation_id, deleted_at);
}

bool version_stored(const sqlite::Connection& db, std::string_view version_id) {
  return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM ite_versions WHERE id=?1)", version_id) != 0;
}

// The version keeps its received id, but its number comes from the rows already stored: after 4
// comes 5, and the first is 1, as MAX without rows still yields one row. sheet.version must hold a
// value.
void materialize_version(sqlite::Connection& db, const sync_protocol::State& state, const sync_protocol::Sheet& sheet) {
  db.execute_cached(
      "INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
      "SELECT ?1,?2,COALESCE(MAX(version),0)+1,?3,?4,?5,?6 FROM ite_versions WHERE sheet_id=?2",
      sheet.version->id.to_string(), state.entity_id.to_string(), journal::json(sheet.inputs),
      journal::json(sheet.result), state.author_id.to_string(), sheet.version->created_at);
}

}  // namespace ite::sheets
