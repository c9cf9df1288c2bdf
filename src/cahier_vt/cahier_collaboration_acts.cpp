// The acts that count, read for every road that folds acts into a notebook.
#include "cahier_vt/cahier_collaboration.hpp"

#include "domain/app_error.hpp"

#include <new>
#include <string>

namespace commands::cahier_collaboration {

using sync_protocol::cahier_collaboration::Received;

namespace {

// The acts, and each act's row into `rows` when it is given: the row's
// columns after the payload, whose pages are known once it is read.
std::vector<Received> read_acts(const sqlite::Connection& db, std::string_view cahier_id,
                                std::vector<ActRow>* rows) {
  constexpr std::string_view from =
      " FROM cahier_vt_acts a WHERE a.cahier_id=?1 AND NOT EXISTS(SELECT 1 FROM sync_outbox o WHERE "
      "o.entity_id=a.id AND o.kind='cahier_vt_act' AND o.status IN('rejected','quarantined','superseded')) "
      "ORDER BY a.id";
  sqlite::Statement read = db.prepare(std::string(rows ? "SELECT a.payload,a.rowid,a.id,a.received=0,a.received=1"
                                                       : "SELECT a.payload") +
                                      std::string(from));
  read.bind(1, cahier_id);
  std::vector<Received> list;
  while (read.step()) {
    try {
      list.push_back(common::from_text<Received>(read.column_view(0)));
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      throw domain::AppError::validation(std::string(unreadable_acts_message));
    }
    if (rows)
      rows->push_back({read.column_int(1), read.column_text(2), read.column_int(3) != 0, read.column_int(4) != 0});
  }
  return list;
}

}  // namespace

CountedActs counted_acts(const sqlite::Connection& db, std::string_view cahier_id) {
  CountedActs counted;
  counted.acts = read_acts(db, cahier_id, &counted.rows);
  return counted;
}

std::vector<Received> acts(const sqlite::Connection& db, std::string_view cahier_id) {
  return read_acts(db, cahier_id, nullptr);
}

}  // namespace commands::cahier_collaboration
