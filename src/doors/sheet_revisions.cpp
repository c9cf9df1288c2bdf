/*
 * Adds the history rows of sheet revisions to a table the caller names.
 */
#include "doors/sheet_revisions.hpp"

namespace doors::sheet_revisions {

void record(sqlite::Connection& db, const HistoryTable& history, std::string_view sheet_id, std::int64_t revision,
            std::string_view payload, std::string_view by, std::string_view by_name, std::string_view at) {
  // SQL binds values but not identifiers, so the table and column names go into the text itself.
  db.execute_cached("INSERT OR IGNORE INTO " + std::string(history.table) + "(" + std::string(history.sheet_column) +
                        ",revision,payload,saved_by,saved_by_name,saved_at) VALUES(?1,?2,?3,?4,?5,?6)",
                    sheet_id, revision, payload, by, by_name, at);
}

}  // namespace doors::sheet_revisions
