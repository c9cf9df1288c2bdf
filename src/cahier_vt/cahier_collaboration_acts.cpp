// The acts that count, read for every road that folds acts into a notebook.
#include "cahier_vt/cahier_collaboration.hpp"

#include "domain/app_error.hpp"

#include <new>
#include <string>

namespace commands::cahier_collaboration {

using sync_protocol::cahier_collaboration::Received;

CountedActs counted_acts(const sqlite::Connection& db, std::string_view cahier_id) {
  // The row's flags after its payload: once the payload is read, its pages are known.
  sqlite::Statement rows = db.prepare(
      "SELECT a.payload,a.rowid,a.id,a.received=0,a.received=1 FROM cahier_vt_acts a WHERE a.cahier_id=?1 AND NOT "
      "EXISTS(SELECT 1 FROM sync_outbox o WHERE o.entity_id=a.id AND o.kind='cahier_vt_act' AND "
      "o.status IN('rejected','quarantined','superseded')) ORDER BY a.id");
  rows.bind(1, cahier_id);
  CountedActs counted;
  while (rows.step()) {
    try {
      counted.acts.push_back(common::from_text<Received>(rows.column_view(0)));
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      throw domain::AppError::validation(std::string(unreadable_acts_message));
    }
    counted.rows.push_back({rows.column_int(1), rows.column_text(2), rows.column_int(3) != 0, rows.column_int(4) != 0});
  }
  return counted;
}

std::vector<Received> acts(const sqlite::Connection& db, std::string_view cahier_id) {
  return counted_acts(db, cahier_id).acts;
}

}  // namespace commands::cahier_collaboration
