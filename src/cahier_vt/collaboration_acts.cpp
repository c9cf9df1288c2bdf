// The acts that count, read for every road that folds acts into a notebook.
#include "cahier_vt/collaboration.hpp"

#include "database/schema.hpp"
#include "domain/app_error.hpp"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

namespace cahier_vt {

using sync_protocol::cahier_collaboration::Received;

namespace {

// The acts, and each act's row into `rows` when it is given: the row's
// columns after the payload, whose pages are known once it is read. The
// rows are read in the index's order and put in the order of their ids
// here: an ORDER BY would carry every payload through SQLite's sorter. Each
// act's refusal is looked up in the journal's index of its project's
// operations, which an act's operations carry.
std::vector<Received> read_acts(const sqlite::Connection& db, std::string_view cahier_id,
                                std::vector<ActRow>* rows) {
  const std::string from =
      " FROM cahier_vt_acts a WHERE a.cahier_id=?1 AND NOT EXISTS(SELECT 1 FROM sync_outbox o WHERE "
      "o.project_id=a.project_id AND o.kind='cahier_vt_act' AND o.entity_id=a.id AND "
      "o.status IN('rejected','quarantined','superseded') AND " +
      std::string(database::listed_journal_kinds) + ")";
  // SQLite's order of the ids: null, then text, then blob, each by its bytes.
  constexpr std::string_view id_order =
      "a.payload,CASE typeof(a.id) WHEN 'null' THEN 0 WHEN 'blob' THEN 2 ELSE 1 END,a.id";
  // Read for every notebook a list shows: prepared once per connection.
  sqlite::CachedStatement statement = db.cached("SELECT " + std::string(id_order) +
                                                (rows ? ",a.rowid,a.received=0,a.received=1" : "") + from);
  sqlite::Statement& read = *statement;
  read.bind(1, cahier_id);
  std::vector<Received> read_list;
  std::vector<ActRow> read_rows;
  std::vector<std::pair<std::int64_t, std::string>> ids;
  while (read.step()) {
    try {
      read_list.push_back(common::from_text<Received>(read.column_view(0)));
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      throw domain::AppError::validation(std::string(unreadable_acts_message));
    }
    ids.emplace_back(read.column_int(1), read.column_text(2));
    if (rows)
      read_rows.push_back({read.column_int(3), ids.back().second, read.column_int(4) != 0, read.column_int(5) != 0});
  }
  std::vector<std::size_t> order(ids.size());
  for (std::size_t at = 0; at < order.size(); ++at) order[at] = at;
  std::ranges::stable_sort(order, {}, [&](std::size_t at) -> const auto& { return ids[at]; });
  std::vector<Received> list;
  list.reserve(order.size());
  for (const std::size_t at : order) list.push_back(std::move(read_list[at]));
  if (rows) {
    rows->reserve(rows->size() + order.size());
    for (const std::size_t at : order) rows->push_back(std::move(read_rows[at]));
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

}  // namespace cahier_vt
